#pragma once

#include "anyport.h"
#include "pacer.h"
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
class Transfer;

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
// - shown(bytes): the same chunks for what shows them (the terminal screen, the plot), none
//   while a file transfer holds the line: those bytes are the protocol's.
// - write(bytes): raw bytes to the port, no echo, no line ending; false and a message when
//   the port is closed or the write fails.
// - transmit(text, kind): a user's send, with escapes, line ending, echo and failure count.
// - setBusy(what) / clearBusy() / busy(): while something holds the line (a file being
//   sent, a transfer), a user's send is refused with "Not sent: WHAT".
// - startTransfer(transfer): a file transfer holds the line while it runs.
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

    // Reads what the port holds: the capture writes it, received() and shown() hand it on,
    // and the caller gets it (nothing while a transfer runs).
    QByteArray read();
    void readOnArrival();
    bool write(const QByteArray &data);
    // With pacing on, the text goes out paced; the echo comes at once.
    bool transmit(const QString &text, Send kind);
    // Lines pasted into the send line, each with the line ending (a line feed when there is
    // none), paced as one send.
    bool transmitLines(const QStringList &lines);
    // The repeats' failures not told yet are told as one sum.
    void endSendFailures();

    // Says `text` where the session's messages show.
    void tell(const QString &text) { emit message(text); }

    void setBusy(const QString &what) { busyWith = what; }
    void clearBusy() { busyWith.clear(); }
    QString busy() const { return busyWith; }

    // Sends a file's bytes raw, as fast as the line takes them, or paced when pacing is on;
    // the session is busy meanwhile.
    bool sendFile(const QString &fileName);
    FileSender *fileSender() const { return sender; }

    // How the send line, the macros and Send File are paced; kept in the store.
    void setPacing(const Pacing &pacing);
    Pacing pacing() const { return pacer->pacing(); }
    // Sends going out paced (a line, a macro, pasted lines or a file).
    Pacer *pacedSender() const { return pacer; }

    // A file transfer holds the line while it runs: it gets every byte received and writes
    // its own, a user's send is refused, and read() gives the view nothing, since the bytes
    // are the protocol's (the capture still writes them). The session takes the transfer
    // and deletes it when it ends. False, with a message, when it cannot begin.
    bool startTransfer(Transfer *transfer);
    Transfer *transfer() const { return running; }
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
    void shown(const QByteArray &data);
    void captureChanged(bool on);
    void transferStarted(Transfer *transfer);
    void transferFinished();
    void pacingChanged();
    // A send goes out paced (a file's, or a line's or macro's), and takes a while;
    // pacedSender() tells how far it got.
    void pacedSendStarted(bool file);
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
    void fileMessage(int outcome, const QString &name, qint64 sent, qint64 total,
                     const QString &reason);
    bool send(const QByteArray &bytes, const QStringList &echo, Send kind);
    bool sendPaced(QIODevice *source, const QByteArray &bytes, const QByteArray &lineEnd,
                   Send kind);
    void pacedFinished(Pacer::Outcome outcome, const QString &reason);
    void transferEnded();
    void captureStopped(const QString &reason);

    AnyPort line;
    PortControl *lineControl = nullptr;
    ReconnectWaiter *waiter = nullptr;
    FileSender *sender = nullptr;
    Pacer *pacer = nullptr;
    Transfer *running = nullptr;
    bool pacedFile = false; // the paced send is a file's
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
