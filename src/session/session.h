#pragma once

#include "anyport.h"
#include "sendfailures.h"

#include <QObject>
#include <QString>

#include <functional>

class FileSender;
class LogFile;
class PortControl;
class QSettings;
class ReconnectWaiter;
class SessionScript;

// One port and all that hangs on it, without a widget: opening it (at once, or in the
// background for a server), closing it, waiting for a device that went away and opening it
// again, its line control, the capture of what it receives, and what is sent on it. What it
// has to say comes out as message() paragraphs: a window shows them, a run without one prints
// them.
//
// What other parts build on:
// - port(), isOpen(); opened() once the line is ready, closed() once it is closed, and
//   message(text), a paragraph for whoever shows the session.
// - received(bytes): every chunk read from the port, in order, after the capture wrote it.
//   A window reads on the port's readyRead() through read(); without one, call
//   readOnArrival() and take the bytes from received().
// - write(bytes): raw bytes to the port, no echo, no line ending; false and a message when
//   the port is closed or the write fails.
// - transmit(text, kind): a user's send, with escapes, line ending, echo and failure count.
// - setBusy(what) / clearBusy() / busy(): while something holds the line (a file being
//   sent, a transfer), a user's send is refused with "Not sent: WHAT".
class Session : public QObject
{
    Q_OBJECT

public:
    // What a user's send is: a line from the send line (it gets the line ending), a macro
    // fired by hand, or a macro's repeat (its failures are counted rather than each told).
    enum Send { Line, Macro, Repeat };
    Q_ENUM(Send)

    explicit Session(QObject *parent = nullptr);
    ~Session() override;

    // The rate, line settings, DTR and RTS, reconnecting and the line ending, from the store.
    void restore(const QSettings &store);
    void save(QSettings *store) const;

    Port &port() { return line; }
    const Port &port() const { return line; }
    bool isOpen() const { return line.isOpen(); }
    bool isOpening() const { return line.isOpening(); }
    bool isWaiting() const;
    // The port as it was given to open, while it is open or still opening.
    QString path() const;
    // Whether this session has the port `name` open or is opening it, under whatever name.
    bool holds(const QString &name) const;

    // Asked before every open, reopens included: why `path` must not be opened now (another
    // session holds it), or an empty string.
    using OpenCheck = std::function<QString(const QString &path)>;
    void setOpenCheck(OpenCheck check) { openCheck = std::move(check); }

    // The rate of the next open; chosen while open, it stays for the next one.
    void chooseBaudRate(int rate) { chosenRate = rate; }
    int baudRate() const { return chosenRate; }
    // Chooses the rate and gives it to the open port at once.
    void setBaudRate(int rate);

    PortControl *control() const { return lineControl; }
    bool reconnects() const { return reconnect; }
    // Off, a wait for the device ends.
    void setReconnect(bool on);

    // Added to every line sent (not to macros).
    QByteArray lineEnding() const { return ending; }
    void setLineEnding(const QByteArray &bytes) { ending = bytes; }

    // Reads what the port holds: the capture writes it, received() hands it on, and the
    // caller gets it.
    QByteArray read();
    void readOnArrival();
    bool write(const QByteArray &data);
    bool transmit(const QString &text, Send kind);
    // The repeats' failures not told yet are told as one sum.
    void endSendFailures();

    // Says `text` where the session's messages show.
    void tell(const QString &text) { emit message(text); }

    void setBusy(const QString &what) { busyWith = what; }
    void clearBusy() { busyWith.clear(); }
    QString busy() const { return busyWith; }

    // Sends a file's bytes raw, as fast as the line takes them; the session is busy meanwhile.
    bool sendFile(const QString &fileName);
    FileSender *fileSender() const { return sender; }

    // Runs Lua scripts on the session; null in a build without them.
    SessionScript *script() const { return scripts; }

    // Every byte received, written to a file as it came.
    bool startCapture(const QString &path, bool append);
    void stopCapture();
    bool isCapturing() const;
    LogFile *capture() const { return logFile; }

public slots:
    // Opens `path` as a user asks for it: a device that is not there yet is waited for while
    // reconnecting is on. A port on the network goes on opening in the background.
    void open(const QString &path);
    void close();
    // Gives up a port still opening in the background.
    void cancelOpening();
    // Ends the wait for a device that went away; false when nothing was waited for.
    bool stopWaiting();

signals:
    void message(const QString &text);
    // The port just opened, before a word is said of it: what counts from the opening starts
    // here. opened() follows once the line has its settings.
    void connected();
    void opened();
    // After opened(), when the port came back by itself after its device went away.
    void reconnected();
    // The line settings went to the port: with the connection for a server, else once open.
    void lineSettingsGiven();
    // The port is about to close: what is held for the view is to be shown now.
    void closing();
    void closed();
    // The device went away and the port closed; `waiting` when it is waited for.
    void vanished(bool waiting);
    void received(const QByteArray &data);
    void captureChanged(bool on);
    // Open, opening or waiting may have changed.
    void stateChanged();

private:
    QString openPort(const QString &path);
    void reopen(const QString &path);
    void portOpened();
    void portFailed(Port::Error error);
    void closePort(const QString &reason);
    void giveLineSettings();
    bool startWaiting(const QString &path);
    void reopenFailed(const QString &reason);
    void fileFinished(int outcome, qint64 sent, const QString &reason);
    void captureStopped(const QString &reason);

    AnyPort line;
    PortControl *lineControl = nullptr;
    ReconnectWaiter *waiter = nullptr;
    FileSender *sender = nullptr;
    LogFile *logFile = nullptr;
    SessionScript *scripts = nullptr;
    SendFailures sendFailures;
    OpenCheck openCheck;
    QString portPath;
    // The port being opened: a connection to a server is made in the background.
    QString openingPath;
    QString openedPath;
    bool openingInBackground = false;
    bool reopening = false;
    bool reconnect = true;
    int chosenRate = 9600; // as at a first start
    QByteArray ending;
    QString busyWith;
    // The last reason a reopen failed, told once rather than at every try.
    QString lastFailure;
};
