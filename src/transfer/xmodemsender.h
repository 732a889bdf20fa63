#pragma once

#include "transfer.h"
#include "xmodemframe.h"

#include <QFile>
#include <QStringList>

// Sends files with XMODEM (128-byte blocks), XMODEM-1K or YMODEM (1024-byte blocks, a batch
// of files each behind a block 0 with its name, size and time). The receiver leads: its 'C'
// asks for CRC-16, its NAK for the checksum, and every block waits for its ACK.
class XmodemSender : public Transfer
{
    Q_OBJECT

public:
    // XMODEM takes one file, YMODEM several.
    XmodemSender(Protocol protocol, const QStringList &fileNames, QObject *parent = nullptr);

    // Every file is tried at once, so that a batch does not stop half-way for a name mistyped.
    bool start() override;

public slots:
    void feed(const QByteArray &data) override;

protected:
    void stopped(Outcome outcome) override;

private:
    enum class State {
        Idle,
        WaitStart,     // for the receiver's first 'C' or NAK
        WaitHeaderAck, // block 0 with a file's name went out
        WaitDataStart, // block 0 was taken; the receiver asks for the data
        WaitBlockAck,
        WaitEotAck,
        WaitNextStart, // a file is through; the receiver asks for the next block 0
        WaitEndAck,    // the empty block 0 that ends the batch went out
    };
    enum class Reply { Ack, Nak, Crc, Cancel, Timeout };
    enum class Action {
        Ignore,
        Begin,
        Resend,
        HeaderTaken,
        SendNext,
        FileTaken,
        NextFile,
        End,
    };
    struct Transition
    {
        State state;
        Reply reply;
        Action action;
    };
    static const Transition transitions[];

    // True when the action sent something, so that older replies still waiting in the same
    // read are stale.
    bool handle(Reply reply);
    bool perform(Action action, Reply reply);
    bool openFile(int index);
    void sendHeader();
    void sendNext();
    void put(const QByteArray &bytes, State next);
    void timedOut();

    QStringList files;
    int fileIndex = -1;
    QFile file;
    qint64 acked = 0;
    int pending = 0; // file bytes in the block that waits for its ACK
    QByteArray last;
    int blockNumber = 0;
    int tries = 0;
    Xmodem::Check check = Xmodem::Check::Crc16;
    State state = State::Idle;
    bool cancelSeen = false;
    QTimer *timer = nullptr;
};
