#include "xmodemreceiver.h"

#include "ymodemheader.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

using namespace Xmodem;

namespace {

constexpr int maxTries = 10;
// A sender that stays silent after this many 'C' knows only the checksum.
constexpr int crcPokes = 3;

} // namespace

// What each event does in each state; what is not listed is ignored (while the user is asked
// about a file, everything but a cancel is). An EOT or a CAN CAN counts only when the line
// stays quiet after it: the same bytes inside a damaged block are noise, and taken at once
// they ended a file half-way.
const XmodemReceiver::Transition XmodemReceiver::transitions[] = {
    {State::Start, Event::Block, Action::Take},
    {State::Start, Event::Stray, Action::WrongProtocol},
    {State::Start, Event::Damaged, Action::Purge},
    {State::Start, Event::EndOfFile, Action::AwaitQuiet},
    {State::Start, Event::Cancel, Action::AwaitQuiet},
    {State::Start, Event::Timeout, Action::Poke},
    {State::Receiving, Event::Block, Action::Take},
    {State::Receiving, Event::Repeat, Action::Acknowledge},
    {State::Receiving, Event::Stray, Action::OutOfOrder},
    {State::Receiving, Event::Damaged, Action::Purge},
    {State::Receiving, Event::EndOfFile, Action::AwaitQuiet},
    {State::Receiving, Event::Cancel, Action::AwaitQuiet},
    {State::Receiving, Event::Noise, Action::Purge},
    {State::Receiving, Event::Timeout, Action::Nak},
    {State::Deciding, Event::Cancel, Action::Cancelled},
    {State::Confirming, Event::Noise, Action::Purge},
    {State::Confirming, Event::Quiet, Action::Conclude},
    {State::Purging, Event::Quiet, Action::Nak},
    {State::Purging, Event::Timeout, Action::Nak},
    {State::Purging, Event::Cancel, Action::Cancelled},
};

XmodemReceiver::XmodemReceiver(Protocol protocol, const QString &where, QObject *parent)
    : Transfer(protocol, parent)
    , target(where)
    , timer(new QTimer(this))
    , quietTimer(new QTimer(this))
{
    Q_ASSERT(protocol != Zmodem);
    sending = false;
    timer->setSingleShot(true);
    quietTimer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &XmodemReceiver::timedOut);
    connect(quietTimer, &QTimer::timeout, this, &XmodemReceiver::quiet);
}

bool XmodemReceiver::start()
{
    Q_ASSERT(state == State::Idle);
    if (protocol() == Ymodem) {
        const QFileInfo folder(target);
        if (!folder.isDir() || !folder.isWritable()) {
            setErrorString(tr("%1: not a folder that can be written").arg(target));
            return false;
        }
    } else {
        if (!openFile(target)) {
            return false;
        }
        beginFile(QFileInfo(target).fileName(), -1);
    }
    setRunning();
    parser.setExpect(FrameParser::ExpectCrc16);
    waitForStart();
    return true;
}

void XmodemReceiver::waitForStart()
{
    state = State::Start;
    expected = protocol() == Ymodem ? 0 : 1;
    pokes = 0;
    tries = 0;
    waiting.start();
    poke();
}

void XmodemReceiver::feed(const QByteArray &data)
{
    if (state == State::Purging || state == State::Confirming) {
        skip(data);
        return;
    }
    int offset = 0;
    while (offset < data.size() && isRunning()) {
        if (state == State::Purging || state == State::Confirming) {
            skip(data.mid(offset));
            return;
        }
        FrameParser::Event frame;
        const int taken = parser.parse(data.constData() + offset, data.size() - offset, &frame);
        offset += taken;
        if (frame.kind != FrameParser::Nothing) {
            handle(classify(frame), frame);
        } else if (taken == 0) {
            break;
        }
    }
    // A block cut short ends when the sender goes quiet, not after the block time-out.
    if (isRunning() && parser.inBlock()) {
        quietTimer->start(timing().quietMs);
    } else if (state != State::Purging && state != State::Confirming) {
        quietTimer->stop();
    }
}

// Bytes while the line should go quiet: after an EOT or a CAN CAN they show it was noise,
// unless they are the rest of a cancel (more CAN, and the backspaces lrzsz sends after them).
void XmodemReceiver::skip(const QByteArray &data)
{
    for (const char c : data) {
        if (c == CAN) {
            ++cancels;
        } else if (c != BS || cancels < 2) {
            cancels = 0;
        }
    }
    if (state == State::Confirming && !(pending == Event::Cancel && cancels >= 2)) {
        handle(Event::Noise, FrameParser::Event());
    }
    quietTimer->start(timing().quietMs);
}

XmodemReceiver::Event XmodemReceiver::classify(const FrameParser::Event &frame) const
{
    switch (frame.kind) {
    case FrameParser::Nothing:
    case FrameParser::BadBlock:
        return Event::Damaged;
    case FrameParser::Noise:
        return Event::Noise;
    case FrameParser::EndOfFile:
        return Event::EndOfFile;
    case FrameParser::Cancel:
        return Event::Cancel;
    case FrameParser::Block:
        break;
    }
    if (frame.number == (expected & 0xff)) {
        return Event::Block;
    }
    return frame.number == ((expected - 1) & 0xff) && state == State::Receiving ? Event::Repeat
                                                                               : Event::Stray;
}

void XmodemReceiver::handle(Event event, const FrameParser::Event &frame)
{
    for (const Transition &transition : transitions) {
        if (transition.state == state && transition.event == event) {
            perform(transition.action, event, frame);
            return;
        }
    }
}

void XmodemReceiver::perform(Action action, Event event, const FrameParser::Event &frame)
{
    switch (action) {
    case Action::Ignore:
        break;
    case Action::Take:
        take(frame);
        break;
    case Action::Acknowledge:
        reply(ACK);
        if (frame.number == 0 && protocol() == Ymodem && afterHeader) {
            ask(); // the sender missed the ACK of block 0, and so the request for the data
        }
        break;
    case Action::WrongProtocol:
        // A YMODEM sender starts with block 0, an XMODEM sender with block 1.
        if (frame.number == 0 && protocol() != Ymodem) {
            finish(Failed, tr("the device sends YMODEM, not XMODEM"));
        } else if (frame.number == 1 && protocol() == Ymodem && files == 0) {
            finish(Failed, tr("the device sends XMODEM, not YMODEM"));
        }
        break;
    case Action::OutOfOrder:
        finish(Failed, tr("block %1 came when block %2 was due")
                           .arg(frame.number)
                           .arg(expected & 0xff));
        break;
    case Action::AwaitQuiet:
        pending = event;
        resume = state;
        state = State::Confirming;
        cancels = event == Event::Cancel ? 2 : 0;
        quietTimer->start(timing().quietMs);
        break;
    case Action::Conclude:
        state = resume;
        if (pending == Event::Cancel) {
            finish(CancelledByDevice);
        } else {
            endFile();
        }
        break;
    case Action::Cancelled:
        finish(CancelledByDevice);
        break;
    case Action::Purge:
        if (state != State::Confirming) {
            resume = state;
        }
        state = State::Purging;
        parser.reset();
        quietTimer->start(timing().quietMs);
        break;
    case Action::Nak:
        nak();
        break;
    case Action::Poke:
        poke();
        break;
    }
}

void XmodemReceiver::take(const FrameParser::Event &frame)
{
    if (protocol() == Ymodem && state == State::Start) {
        takeHeader(frame.data);
        return;
    }
    // YMODEM says how long the file is; XMODEM keeps the padding of the last block.
    const qint64 keep =
        size < 0 ? frame.data.size() : qMin<qint64>(frame.data.size(), size - written);
    if (keep > 0 && file.write(frame.data.constData(), keep) != keep) {
        finish(Failed, QStringLiteral("%1: %2").arg(shownName, file.errorString()));
        return;
    }
    written += keep;
    afterHeader = false;
    reply(ACK);
    expected = (frame.number + 1) & 0xff;
    tries = 0;
    state = State::Receiving;
    timer->start(timing().blockMs);
    advance(written);
}

void XmodemReceiver::takeHeader(const QByteArray &data)
{
    const YmodemHeader header = YmodemHeader::decode(data);
    reply(ACK);
    if (header.endsBatch()) {
        finish(Done);
        return;
    }
    // The sender waits for the request for the data while the user decides.
    const QString path =
        QDir(target).filePath(YmodemHeader::safeFileName(header.name, QStringLiteral("unnamed")));
    size = header.size;
    modified = header.modified;
    expected = 1;
    afterHeader = true;
    state = State::Deciding;
    timer->stop();
    beginFile(QFileInfo(path).fileName(), size);
    if (QFileInfo::exists(path)) {
        emit existingFile(path);
    } else {
        acceptFile(path);
    }
}

void XmodemReceiver::acceptFile(const QString &path)
{
    if (state != State::Deciding || !isRunning()) {
        return;
    }
    if (!openFile(path)) {
        finish(Failed, errorString());
        return;
    }
    beginFile(shownName, size);
    state = State::Receiving;
    tries = 0;
    ask();
    timer->start(timing().blockMs);
}

QString XmodemReceiver::freeName(const QString &path)
{
    const QFileInfo info(path);
    // ".profile" has no suffix to keep apart.
    const QString suffix = info.baseName().isEmpty() ? QString() : info.completeSuffix();
    const QString base = suffix.isEmpty() ? info.fileName()
                                          : info.fileName().chopped(suffix.size() + 1);
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("%1 (%2)%3")
                                 .arg(base)
                                 .arg(n)
                                 .arg(suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
        const QString candidate = info.dir().filePath(name);
        if (!QFileInfo::exists(candidate)) {
            return candidate;
        }
    }
}

bool XmodemReceiver::openFile(const QString &path)
{
    shownName = QFileInfo(path).fileName();
    written = 0;
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setErrorString(QStringLiteral("%1: %2").arg(shownName, file.errorString()));
        return false;
    }
    return true;
}

void XmodemReceiver::endFile()
{
    if (state == State::Start && protocol() == Ymodem) {
        reply(ACK); // the end of the last file again: the sender missed the ACK
        return;
    }
    if (size >= 0 && written < size) {
        finish(Failed, tr("%1 ended after %2 of %3 bytes")
                           .arg(shownName)
                           .arg(QLocale().toString(written), QLocale().toString(size)));
        return;
    }
    const QString path = file.fileName();
    if (!file.commit()) {
        finish(Failed, QStringLiteral("%1: %2").arg(shownName, file.errorString()));
        return;
    }
    if (modified > 0) {
        QFile done(path);
        if (done.open(QIODevice::Append)) {
            done.setFileTime(QDateTime::fromSecsSinceEpoch(modified),
                             QFileDevice::FileModificationTime);
        }
    }
    reply(ACK);
    ++files;
    reportFile(false, shownName, written);
    if (protocol() != Ymodem) {
        finish(Done);
        return;
    }
    size = -1;
    modified = 0;
    waitForStart();
}

// Asks for the data after block 0, with the check the sender settled on.
void XmodemReceiver::ask()
{
    reply(parser.expect() == FrameParser::ExpectChecksum ? NAK : CRC);
}

void XmodemReceiver::poke()
{
    const int limit = files == 0 ? timing().startMs : timing().blockMs;
    const qint64 left = limit - waiting.elapsed();
    if (left <= 0) {
        finish(Failed, noAnswer(limit));
        return;
    }
    if (files == 0 && pokes >= crcPokes && parser.expect() == FrameParser::ExpectCrc16) {
        // A 'C' may still be on its way, so a block of either kind is taken.
        parser.setExpect(FrameParser::ExpectEither);
    }
    if (files == 0 && ++pokes > crcPokes) {
        reply(NAK);
    } else {
        ask();
    }
    timer->start(int(qMin<qint64>(timing().pokeMs, left)));
}

void XmodemReceiver::nak()
{
    const bool silent = state != State::Purging;
    if (!silent) {
        state = resume;
    }
    quietTimer->stop();
    if (++tries >= maxTries) {
        finish(Failed, silent ? noAnswer(timing().blockMs)
                              : tr("block %1 was damaged %2 times")
                                    .arg(expected & 0xff)
                                    .arg(tries));
        return;
    }
    countRetry();
    reply(NAK);
    timer->start(state == State::Start ? timing().pokeMs : timing().blockMs);
}

void XmodemReceiver::reply(char c)
{
    emit output(QByteArray(1, c));
}

void XmodemReceiver::quiet()
{
    if (state == State::Purging || state == State::Confirming) {
        // What lrzsz sends when it gives up comes while the receiver drops a damaged block.
        handle(state == State::Purging && cancels >= 2 ? Event::Cancel : Event::Quiet,
               FrameParser::Event());
        return;
    }
    const FrameParser::Event frame = parser.flush();
    if (frame.kind != FrameParser::Nothing) {
        handle(classify(frame), frame);
    }
}

void XmodemReceiver::timedOut()
{
    handle(Event::Timeout, FrameParser::Event());
}

void XmodemReceiver::stopped(Outcome)
{
    timer->stop();
    quietTimer->stop();
    if (file.isOpen()) {
        file.cancelWriting();
        file.commit(); // removes what was written
    }
    state = State::Idle;
}
