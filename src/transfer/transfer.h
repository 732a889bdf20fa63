#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTimer;

// One file transfer over a line, whatever the protocol: the line's bytes come in by feed(),
// the transfer's bytes go out by output(). It never touches a port, so that a session, a
// test or a benchmark can put it on any line. A transfer runs once.
class Transfer : public QObject
{
    Q_OBJECT

public:
    enum Protocol { Xmodem, Xmodem1k, Ymodem, Zmodem };
    Q_ENUM(Protocol)
    enum Outcome {
        Done,
        Cancelled,         // by the user, through cancel()
        CancelledByDevice, // the far end sent CAN CAN
        Failed,            // errorString() says why
    };
    Q_ENUM(Outcome)

    // How long each side may take. Tests shorten them; a user never needs to.
    struct Timing
    {
        int blockMs = 10000;  // for an answer to a block, or for the next block
        int startMs = 60000;  // for the far end to start
        int pokeMs = 3000;    // between a receiver's requests to start
        int quietMs = 1000;   // of silence that ends a damaged block
    };

    explicit Transfer(Protocol protocol, QObject *parent = nullptr);

    // Begins: a sender waits for the receiver, a receiver asks the sender to begin. Connect
    // output() first. False, with the reason in errorString(), when it cannot begin (a file
    // that cannot be read, a folder that cannot be written).
    virtual bool start() = 0;
    // Whether files go out (else they come in).
    bool isSending() const { return sending; }

    Protocol protocol() const { return kind; }
    // "XMODEM", "YMODEM" or "ZMODEM", as the messages name it.
    QString protocolName() const;
    void setTiming(const Timing &timing) { times = timing; }
    Timing timing() const { return times; }

    bool isRunning() const { return running; }
    QString errorString() const { return error; }
    // The file now moving: its name, its size (-1 while unknown) and the bytes done of it.
    QString fileName() const { return currentName; }
    qint64 fileSize() const { return currentSize; }
    qint64 fileDone() const { return currentDone; }
    int retries() const { return retryCount; }

public slots:
    // The line's bytes, in order, as they came.
    virtual void feed(const QByteArray &data) = 0;
    // Stops at once and tells the far end (CAN eight times).
    virtual void cancel();
    // Ends with a failure and says nothing to the far end: the line is gone.
    void abort(const QString &reason);

signals:
    // Bytes for the line, in order.
    void output(const QByteArray &data);
    void fileStarted(const QString &name, qint64 size);
    void progressed(qint64 done, qint64 size);
    void retried(int retries);
    // A paragraph for the view: a file done, or how the transfer ended.
    void message(const QString &text);
    void finished(Transfer::Outcome outcome);

protected:
    void beginFile(const QString &name, qint64 size);
    void advance(qint64 done);
    void advance(qint64 done, qint64 size);
    void countRetry();
    // Says "Sent NAME with XMODEM: 1,024 bytes" (or Received) for the file now moving.
    void reportFile(bool sent, const QString &name, qint64 bytes);
    // Ends the transfer; `reason` is for Failed. Cancels the far end unless it is done or
    // cancelled the transfer itself.
    void finish(Outcome outcome, const QString &reason = QString());
    // "no answer for 10 s", for the time-out that just passed.
    static QString noAnswer(int ms);
    // What cancel() and a failure send: CAN eight times.
    static QByteArray cancelSequence();
    // Called once the transfer has ended, before finished() is emitted.
    virtual void stopped(Outcome outcome) = 0;
    void setRunning() { running = true; }
    void setErrorString(const QString &text) { error = text; }
    bool lineGone = false; // no CAN for a line that is gone
    bool sending = true; // for the messages: whether files go out or come in

private:
    Protocol kind;
    Timing times;
    bool running = false;
    QString error;
    QString currentName;
    qint64 currentSize = -1;
    qint64 currentDone = 0;
    int retryCount = 0;
};
