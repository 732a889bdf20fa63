#pragma once

#include "transfer.h"
#include "xmodemframe.h"

#include <QElapsedTimer>
#include <QSaveFile>

// Receives a file with XMODEM (either block size) or a batch with YMODEM. It asks with 'C'
// for CRC-16 and falls back to NAK for a sender that knows only the checksum. A file appears
// only once it is complete: a transfer that fails or is cancelled leaves what was there.
class XmodemReceiver : public Transfer
{
    Q_OBJECT

public:
    // XMODEM writes `target`, the file the user chose (an existing one is replaced: the user
    // was asked). YMODEM writes into the folder `target` under the names the sender gives.
    XmodemReceiver(Protocol protocol, const QString &target, QObject *parent = nullptr);

    bool start() override;
    // The answer to existingFile(): where the offered file goes (the same path replaces it).
    void acceptFile(const QString &path);
    // The first of "name (1).ext", "name (2).ext"… beside `path` that is not taken.
    static QString freeName(const QString &path);

public slots:
    void feed(const QByteArray &data) override;

signals:
    // The sender offers a file that exists already; the transfer waits for acceptFile() or
    // cancel().
    void existingFile(const QString &path);

protected:
    void stopped(Outcome outcome) override;

private:
    enum class State {
        Idle,
        Start,     // asking for the first block, or for the next file's block 0
        Receiving,
        Deciding,  // the user is asked whether to replace a file
        Purging,   // a damaged block: what follows is dropped until the line is quiet
        Confirming, // an EOT or a CAN CAN came: it counts once the line is quiet after it
    };
    enum class Event {
        Block,
        Repeat,
        Stray,
        Damaged,
        EndOfFile,
        Cancel,
        Noise,
        Timeout,
        Quiet,
    };
    enum class Action {
        Ignore,
        Take,
        Acknowledge, // a block again, whose ACK the sender missed
        WrongProtocol,
        OutOfOrder,
        AwaitQuiet,
        Conclude,
        Cancelled,
        Purge,
        Nak,
        Poke,
    };
    struct Transition
    {
        State state;
        Event event;
        Action action;
    };
    static const Transition transitions[];

    Event classify(const FrameParser::Event &frame) const;
    void handle(Event event, const FrameParser::Event &frame);
    void perform(Action action, Event event, const FrameParser::Event &frame);
    void skip(const QByteArray &data);
    void take(const FrameParser::Event &frame);
    void takeHeader(const QByteArray &data);
    bool openFile(const QString &path);
    void endFile();
    void ask();
    void poke();
    void nak();
    void reply(char c);
    void quiet();
    void timedOut();
    void waitForStart();

    QString target;
    FrameParser parser;
    QSaveFile file;
    QString shownName;
    qint64 size = -1;
    qint64 modified = 0;
    qint64 written = 0;
    int expected = 1;
    bool afterHeader = false; // block 0 was taken and no data yet
    int tries = 0;
    int pokes = 0;
    int files = 0;
    State state = State::Idle;
    State resume = State::Idle; // where a purge or a quiet line goes back to
    Event pending = Event::EndOfFile;
    int cancels = 0; // CAN in a row among the bytes dropped
    QElapsedTimer waiting;      // since the receiver began to ask
    QTimer *timer = nullptr;
    QTimer *quietTimer = nullptr;
};
