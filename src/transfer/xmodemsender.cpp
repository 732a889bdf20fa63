/*
 * Sends files as a state machine driven by the receiver's answers and one single-shot timer.
 * feed() turns bytes into replies, the table gives the action for a state and a reply, and
 * perform() carries it out, mostly through sendHeader() or sendNext(). Both send through put(),
 * which keeps the bytes in `last` so that a NAK or a time-out can repeat them. start() must
 * succeed first, since feed() drops bytes while no transfer runs.
 */
#include "xmodemsender.h"

#include "ymodemheader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

using namespace Xmodem;

namespace {

// Refusals and time-outs share this limit, counted in `tries`: a block goes out once and is
// repeated up to nine times, and the tenth failure ends the transfer.
constexpr int maxTries = 10;

} // namespace

// What each answer of the receiver does in each state; a CAN CAN ends the transfer in every
// state and a time-out tries again, and any other byte is line noise.
const XmodemSender::Transition XmodemSender::transitions[] = {
    {State::WaitStart, Reply::Crc, Action::Begin},
    {State::WaitStart, Reply::Nak, Action::Begin},
    {State::WaitHeaderAck, Reply::Ack, Action::HeaderTaken},
    {State::WaitHeaderAck, Reply::Nak, Action::Resend},
    // A 'C' while a block waits is most likely one the receiver sent before it saw the block;
    // taken as a NAK it would bring a second ACK, taken for the next block's.
    {State::WaitHeaderAck, Reply::Crc, Action::Ignore},
    {State::WaitDataStart, Reply::Crc, Action::SendNext},
    {State::WaitDataStart, Reply::Nak, Action::SendNext},
    {State::WaitBlockAck, Reply::Ack, Action::SendNext},
    {State::WaitBlockAck, Reply::Nak, Action::Resend},
    {State::WaitBlockAck, Reply::Crc, Action::Ignore},
    {State::WaitEotAck, Reply::Ack, Action::FileTaken},
    {State::WaitEotAck, Reply::Nak, Action::Resend},
    {State::WaitNextStart, Reply::Crc, Action::NextFile},
    {State::WaitNextStart, Reply::Nak, Action::NextFile},
    {State::WaitEndAck, Reply::Ack, Action::End},
    {State::WaitEndAck, Reply::Nak, Action::Resend},
    {State::WaitEndAck, Reply::Crc, Action::Resend},
};

XmodemSender::XmodemSender(Protocol protocol, const QStringList &fileNames, QObject *parent)
    : Transfer(protocol, parent)
    , files(fileNames)
    , timer(new QTimer(this))
{
    Q_ASSERT(protocol != Zmodem);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &XmodemSender::timedOut);
}

bool XmodemSender::start()
{
    Q_ASSERT(state == State::Idle && !files.isEmpty());
    Q_ASSERT(protocol() == Ymodem || files.size() == 1);
    for (int i = 0; i < files.size(); ++i) {
        if (!openFile(i)) {
            return false;
        }
    }
    // The loop only proves that each file opens; the receiver's first 'C' or NAK opens file 0
    // again, at its beginning.
    file.close();
    fileIndex = -1;
    setRunning();
    state = State::WaitStart;
    timer->start(timing().startMs);
    return true;
}

bool XmodemSender::openFile(int index)
{
    file.close();
    fileIndex = index;
    const QString name = files.at(index);
    const QFileInfo info(name);
    // A FIFO or a device would hold the transfer, or never end.
    if (info.exists() && !info.isFile()) {
        setErrorString(tr("%1: not a regular file").arg(info.fileName()));
        return false;
    }
    file.setFileName(name);
    if (!file.open(QIODevice::ReadOnly)) {
        setErrorString(QStringLiteral("%1: %2").arg(info.fileName(), file.errorString()));
        return false;
    }
    return true;
}

void XmodemSender::feed(const QByteArray &data)
{
    for (int i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (!isRunning()) {
            return;
        }
        Reply reply;
        if (c == CAN && cancelSeen) {
            reply = Reply::Cancel;
        } else if (c == ACK) {
            reply = Reply::Ack;
        } else if (c == NAK) {
            reply = Reply::Nak;
        } else if (c == CRC) {
            reply = Reply::Crc;
        } else {
            // Only two CAN next to each other cancel: the first is remembered here, even across
            // reads, and any other byte in between clears it.
            cancelSeen = c == CAN;
            continue;
        }
        cancelSeen = false;
        // What came before the receiver saw the new block is no answer to it, but a cancel is
        // one whenever it comes: a receiver stopped right after its ACK sends both in one read.
        if (handle(reply)) {
            // For ACK CAN CAN, the ACK sends the next block and the pair left in `rest` then
            // cancels. For ACK CAN, the lone CAN is carried over, so that a CAN at the start of
            // the next read completes the pair.
            const QByteArray rest = data.mid(i + 1);
            if (isRunning() && rest.contains(QByteArray(2, CAN))) {
                finish(CancelledByDevice);
            } else {
                cancelSeen = rest.endsWith(CAN);
            }
            return;
        }
    }
}

bool XmodemSender::handle(Reply reply)
{
    if (reply == Reply::Cancel) {
        finish(CancelledByDevice);
        return true;
    }
    for (const Transition &transition : transitions) {
        if (transition.state == state && transition.reply == reply) {
            return perform(transition.action, reply);
        }
    }
    return false;
}

bool XmodemSender::perform(Action action, Reply reply)
{
    switch (action) {
    case Action::Ignore:
        return false;
    case Action::Begin:
        // Chosen once for the whole transfer: the 'C' or NAK that asks for a later file's header
        // leaves it as it is.
        check = reply == Reply::Crc ? Check::Crc16 : Check::Checksum;
        if (!openFile(0)) {
            finish(Failed, errorString());
        } else if (protocol() == Ymodem) {
            sendHeader();
        } else {
            beginFile(QFileInfo(file).fileName(), file.size());
            blockNumber = 0;
            acked = 0;
            sendNext();
        }
        return true;
    case Action::Resend:
        if (++tries >= maxTries) {
            finish(Failed, state == State::WaitEotAck
                               ? tr("the end of %1 was refused %2 times").arg(fileName()).arg(tries)
                               : tr("block %1 was refused %2 times").arg(blockNumber).arg(tries));
            return true;
        }
        countRetry();
        put(last, state);
        return true;
    case Action::HeaderTaken:
        state = State::WaitDataStart;
        last.clear(); // a time-out now waits on; the header is not sent again
        tries = 0;
        timer->start(timing().blockMs);
        // The result is false because nothing was sent: a 'C' right behind the ACK in the same
        // read is still current and must start the data.
        return false;
    case Action::SendNext:
        sendNext();
        return true;
    case Action::FileTaken:
        reportFile(true, fileName(), acked);
        if (protocol() != Ymodem) {
            finish(Done);
            return true;
        }
        state = State::WaitNextStart;
        last.clear();
        tries = 0;
        timer->start(timing().blockMs);
        return false;
    case Action::NextFile:
        // With two files and `fileIndex` 1, 2 >= 2 closes the file, and sendHeader() takes a
        // closed file as the end of the batch.
        if (fileIndex + 1 >= files.size()) {
            file.close();
        } else if (!openFile(fileIndex + 1)) {
            finish(Failed, errorString());
            return true;
        }
        sendHeader();
        return true;
    case Action::End:
        finish(Done);
        return true;
    }
    return false;
}

// Block 0 for the open file, or the empty one that ends the batch when none is open.
void XmodemSender::sendHeader()
{
    YmodemHeader header;
    if (file.isOpen()) {
        const QFileInfo info(file);
        header.name = info.fileName();
        header.size = file.size();
        header.modified = info.lastModified().toSecsSinceEpoch();
        beginFile(header.name, header.size);
    }
    blockNumber = 0;
    acked = 0;
    pending = 0;
    tries = 0;
    put(frame(0, header.encode(), check, '\0'),
        header.endsBatch() ? State::WaitEndAck : State::WaitHeaderAck);
}

void XmodemSender::sendNext()
{
    // Only an ACK in WaitBlockAck confirms data; when the receiver merely asks for the first
    // block, nothing is added.
    if (state == State::WaitBlockAck) {
        acked += pending;
        advance(acked);
    }
    tries = 0;
    // A 300-byte XMODEM file leaves 300, 172, 44 and then 0, which sends EOT; an empty file goes
    // straight to EOT.
    const qint64 remaining = file.size() - acked;
    if (remaining <= 0) {
        pending = 0;
        put(QByteArray(1, EOT), State::WaitEotAck);
        return;
    }
    const int size = blockSizeFor(remaining, protocol() != Xmodem);
    // Reading goes on from the current file position, which matches `acked` because a block is
    // read only after the ACK of the one before; a repeat comes from `last`, not from the file.
    const QByteArray data = file.read(qMin<qint64>(size, remaining));
    if (data.size() != qMin<qint64>(size, remaining)) {
        finish(Failed, file.error() == QFileDevice::NoError
                           ? tr("%1 became shorter").arg(fileName())
                           : QStringLiteral("%1: %2").arg(fileName(), file.errorString()));
        return;
    }
    // Counts the file's own bytes without the SUB padding, so a last block with 44 bytes of data
    // adds 44 to `acked`.
    pending = data.size();
    ++blockNumber;
    put(frame(blockNumber, data.leftJustified(size, SUB), check), State::WaitBlockAck);
}

// Starting the timer again replaces a wait already running, so a repeat gets the full time too.
// `tries` is left alone: callers reset it for new data and keep it for a repeat.
void XmodemSender::put(const QByteArray &bytes, State next)
{
    state = next;
    last = bytes;
    emit output(bytes);
    timer->start(timing().blockMs);
}

void XmodemSender::timedOut()
{
    // One time-out ends the transfer here: nothing has been sent that could be repeated, and the
    // receiver has to speak first.
    if (state == State::WaitStart) {
        finish(Failed, noAnswer(timing().startMs));
        return;
    }
    if (++tries >= maxTries) {
        finish(Failed, noAnswer(timing().blockMs));
        return;
    }
    countRetry();
    // `last` is empty while the receiver's request for data or for the next header is awaited, so
    // the wait starts again without any output.
    if (last.isEmpty()) {
        timer->start(timing().blockMs);
    } else {
        put(last, state);
    }
}

void XmodemSender::stopped(Outcome)
{
    timer->stop();
    file.close();
    // No row of the table starts from Idle, so a late ACK, NAK or 'C' finds no action.
    state = State::Idle;
}
