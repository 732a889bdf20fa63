/*
 * Presents a TCP connection as a Port, with telnet and COM-PORT requests when the address is an
 * rfc2217 one. open() only starts connecting; connected() opens the device and offers the telnet
 * options, and the line settings follow once the server accepts COM-PORT. Incoming bytes are split
 * into device data, kept in inbox for readData(), and telnet events, which go to handle(). A
 * request for a setting waits in pending until serverAnswered() settles it or checkPending() finds
 * it late. Outgoing writes are listed in unsent, so that wrote() can report the device's bytes
 * alone.
 */
#include "networkport.h"

#include "linesettings.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <cstring>
#include <limits>
#include <utility>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

using namespace Telnet;

// SET-CONTROL carries several settings; its values come in groups, and an answer confirms
// the request of its own group.
enum ControlGroup : unsigned char { NoGroup, FlowGroup, BreakGroup, DtrGroup, RtsGroup, Other };

// Values 8 and 9 both give DtrGroup, so an answer of 9 to a request of 8 is matched with it and
// seen as a refusal, while a waiting RTS request is left alone.
unsigned char controlGroup(unsigned char value)
{
    if (value <= 3) {
        return FlowGroup;
    }
    if (value <= 6) {
        return BreakGroup;
    }
    if (value <= 9) {
        return DtrGroup;
    }
    return value <= 12 ? RtsGroup : Other;
}

// The wire's numbers for the settings.
template<typename Value>
struct Wire
{
    Value value;
    unsigned char wire;
};
// These tables are read in both directions. Data bits need none, as their wire number is the count
// of bits itself.
const Wire<Port::Parity> parities[] = {
    {Port::NoParity, 1},   {Port::OddParity, 2},   {Port::EvenParity, 3},
    {Port::MarkParity, 4}, {Port::SpaceParity, 5},
};
const Wire<Port::StopBits> stopSizes[] = {
    {Port::OneStop, 1}, {Port::TwoStop, 2}, {Port::OneAndHalfStop, 3}};
const Wire<Port::FlowControl> flows[] = {
    {Port::NoFlowControl, 1},
    {Port::SoftwareControl, 2},
    {Port::HardwareControl, 3},
};

// Fills in the value a number on the wire stands for; false when it stands for none.
template<typename Value, size_t N>
bool fromWire(const Wire<Value> (&table)[N], unsigned char wire, Value *value)
{
    for (const Wire<Value> &entry : table) {
        if (entry.wire == wire) {
            *value = entry.value;
            return true;
        }
    }
    // The target is left untouched here; confirm() relies on that when it passes fields of the
    // line state directly.
    return false;
}

// 0 when the wire has no number for the value.
template<typename Value, size_t N>
unsigned char toWire(const Wire<Value> (&table)[N], Value value)
{
    for (const Wire<Value> &entry : table) {
        if (entry.value == value) {
            return entry.wire;
        }
    }
    // The setters take 0 as "do not send", so no table may use it as a wire number.
    return 0;
}

QByteArray oneByte(unsigned char value)
{
    return QByteArray(1, char(value));
}

// How a setting reads in a message, from the value on the wire.
QString describeRequest(unsigned char command, const QByteArray &value)
{
    // The rate travels with its most significant byte first: 00 00 25 80 reads as 9600 baud.
    if (command == SetBaudRate && value.size() == 4) {
        return QString::number(qFromBigEndian<quint32>(value.constData())) + QStringLiteral(" baud");
    }
    // The value may come from the server, so its length cannot be taken for granted.
    if (value.size() != 1) {
        return QStringLiteral("the setting");
    }
    const auto byte = static_cast<unsigned char>(value.at(0));
    switch (command) {
    case SetDataSize:
        return describe(Port::DataBits(byte));
    case SetParity: {
        Port::Parity parity;
        if (fromWire(parities, byte, &parity)) {
            return describe(parity);
        }
        // A number outside the table leaves the switch and is shown as it is, for example "value
        // 9".
        break;
    }
    case SetStopSize: {
        Port::StopBits stop;
        if (fromWire(stopSizes, byte, &stop)) {
            return describe(stop);
        }
        break;
    }
    case SetControl: {
        Port::FlowControl flow;
        if (fromWire(flows, byte, &flow)) {
            return describe(flow);
        }
        switch (byte) {
        case 5: return QStringLiteral("break on");
        case 6: return QStringLiteral("break off");
        case 8: return QStringLiteral("DTR on");
        case 9: return QStringLiteral("DTR off");
        case 11: return QStringLiteral("RTS on");
        case 12: return QStringLiteral("RTS off");
        }
        break;
    }
    }
    return QStringLiteral("value ") + QString::number(byte);
}

// What a message about a request starts with, as for the same failure on a local port.
QString failurePrefix(unsigned char command, unsigned char group)
{
    // Command 0, the wait for the COM-PORT option, takes the general prefix at the end.
    if (command == SetControl) {
        switch (group) {
        case DtrGroup: return QStringLiteral("DTR not changed: ");
        case RtsGroup: return QStringLiteral("RTS not changed: ");
        case BreakGroup: return QStringLiteral("Break not sent: ");
        }
    }
    return QStringLiteral("Line settings not applied: ");
}

const char noLineControl[] = "the server does not offer line control";

} // namespace

NetworkPort::NetworkPort(QObject *parent)
    : Port(parent)
    , socket(new QTcpSocket(this))
    , connectTimer(new QTimer(this))
    , pendingTimer(new QTimer(this))
{
    // Deadlines in pending are milliseconds on this clock, which keeps running from one connection
    // to the next.
    clock.start();
    socket->setReadBufferSize(ReadChunk);
    connectTimer->setSingleShot(true);
    connectTimer->setInterval(ConnectTimeoutMs);
    // The limit covers the name look-up and the connection together. A single-shot timer is
    // inactive by the time it fires, so isOpening() is already false when the error is reported.
    connect(connectTimer, &QTimer::timeout, this, [this] {
        socket->abort();
        resetConnection();
        setError(OpenError, QStringLiteral("Timed out"));
    });
    // One timer serves all waiting requests; armPendingTimer() sets it to the earliest deadline.
    pendingTimer->setSingleShot(true);
    connect(pendingTimer, &QTimer::timeout, this, &NetworkPort::checkPending);
    connect(socket, &QTcpSocket::connected, this, &NetworkPort::connected);
    connect(socket, &QTcpSocket::readyRead, this, &NetworkPort::received);
    connect(socket, &QAbstractSocket::errorOccurred, this, &NetworkPort::socketFailed);
    connect(socket, &QTcpSocket::bytesWritten, this, &NetworkPort::wrote);
}

NetworkPort::~NetworkPort()
{
    // Closes while the members still exist: the socket is a child object, which the QObject
    // destructor deletes only after they are gone.
    close();
}

void NetworkPort::setPortName(const QString &portName)
{
    name = portName;
    // hasLineControl() follows the new address at once, so the name has to be set while the port
    // is closed; otherwise a live connection would change between telnet and raw bytes midway.
    address = NetworkAddress::parse(name);
}

bool NetworkPort::isOpening() const
{
    // The running timer is the only mark of an attempt in progress, so whatever ends the attempt
    // must stop it.
    return connectTimer->isActive();
}

bool NetworkPort::hasLineControl() const
{
    // Depends on the address alone and stays true when the server refuses COM-PORT; canRequest()
    // tells whether a request can be sent now.
    return address.kind == NetworkAddress::Rfc2217;
}

// True means only that the attempt has begun. isOpen() turns true in connected(), and a later
// failure arrives through setError().
bool NetworkPort::open(OpenMode mode)
{
    if (isOpen() || isOpening()) {
        setError(OpenError, QStringLiteral("The port is already open"));
        return false;
    }
    if (address.kind == NetworkAddress::Local) {
        setError(NotFoundError, QStringLiteral("Not a network address: ") + name);
        return false;
    }
    if (!address.problem.isEmpty()) {
        setError(OpenError, address.problem);
        return false;
    }
    clearError();
    resetConnection();
    // As a serial port does when it opens, the line starts with DTR and RTS raised.
    dtr = true;
    // A DTR or RTS state set during an earlier connection is not carried over, unlike the rate,
    // data bits, parity, stop bits and flow control.
    rts = true;
    // Kept until connected(), which is where the device itself is opened.
    requestedMode = mode;
    // Both the look-up of the name and the connection run in the background.
    socket->connectToHost(address.host, address.port);
    connectTimer->start();
    return true;
}

void NetworkPort::close()
{
    // The port says it closes while the connection can still carry what is said then (the
    // end of a break).
    if (isOpen()) {
        QIODevice::close();
    }
    connectTimer->stop();
    if (socket->state() == QAbstractSocket::ConnectedState) {
        // abort() discards what is still buffered, so flush() first passes on as much as the
        // system takes without waiting.
        socket->flush();
    }
    socket->abort();
    resetConnection();
}

// Clears what belongs to a single connection. The requested line settings stay, because
// sendLineSettings() needs them for the next one.
void NetworkPort::resetConnection()
{
    decoder.reset();
    options.reset();
    inbox.clear();
    pending.clear();
    pendingTimer->stop();
    unsent.clear();
    answersQueued = 0;
    breakOn = false;
    linesKnown = false;
    lines = {};
    // Listeners are told only if something had been confirmed, and last, when the rest of the
    // state is already cleared.
    if (confirmed.known != 0) {
        confirmed = {};
        emit lineConfirmed();
    }
}

void NetworkPort::connected()
{
    connectTimer->stop();
    // A server that went away without a word (a pulled cable, a machine switched off) is
    // noticed within about 30 s: while the line is quiet by keep-alive probes, the first
    // after 10 s of silence and then every 5 s; when something was sent, by its going
    // unacknowledged for as long (the system alone would retry for a quarter of an hour).
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // Small writes, such as single keystrokes, go out at once instead of being gathered into
    // larger packets.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
#ifdef Q_OS_LINUX
    const int fd = int(socket->socketDescriptor());
    const int idle = 10, interval = 5, count = 4;
    // (10 + 5 * 4) * 1000 = 30000 ms, so unacknowledged data and unanswered probes give up after
    // the same time.
    const unsigned int unacknowledgedMs = (idle + interval * count) * 1000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledgedMs, sizeof unacknowledgedMs);
#endif
    // Unbuffered keeps QIODevice from holding bytes of its own; bytesAvailable() counts only inbox
    // and would miss them.
    QIODevice::open(requestedMode | Unbuffered);
    if (hasLineControl()) {
        // COM-PORT is offered for this side only, which is why handle() looks at Do and Dont for
        // it and not at Will and Wont.
        sendRaw(options.enable(TelnetOptions::Local, Binary)
                + options.enable(TelnetOptions::Remote, Binary)
                + options.enable(TelnetOptions::Local, SuppressGoAhead)
                + options.enable(TelnetOptions::Remote, SuppressGoAhead)
                + options.enable(TelnetOptions::Local, ComPort));
        // Waits for the server to take the COM-PORT option, as for any other answer.
        pending.append({0, NoGroup, {}, clock.elapsed() + ConfirmTimeoutMs, 1});
        armPendingTimer();
    }
    // The port counts as open before the server has agreed to any option, so device bytes can flow
    // ahead of the line settings.
    emit opened();
}

void NetworkPort::socketFailed(QAbstractSocket::SocketError socketError)
{
    if (isOpening()) {
        connectTimer->stop();
        // Read before abort(), while the socket still holds the error of this failure.
        QString text = socket->errorString();
        if (socketError == QAbstractSocket::HostNotFoundError) {
            text = QStringLiteral("Host not found");
        } else if (socketError == QAbstractSocket::ConnectionRefusedError) {
            text = QStringLiteral("Connection refused");
        } else if (socketError == QAbstractSocket::SocketTimeoutError) {
            text = QStringLiteral("Timed out");
        }
        socket->abort();
        resetConnection();
        setError(OpenError, text);
        return;
    }
    // One loss can raise several socket errors, and a drop by sendRaw() has already been reported;
    // only the first counts.
    if (!isOpen() || error() == GoneError) {
        return;
    }
    received(); // what the server sent before it went is the device's too
    setError(GoneError, socketError == QAbstractSocket::RemoteHostClosedError
                            ? QStringLiteral("Connection closed by the server")
                            : QStringLiteral("Connection lost: ") + socket->errorString());
}

void NetworkPort::received()
{
    const QByteArray bytes = socket->readAll();
    if (bytes.isEmpty() || !isOpen()) {
        return;
    }
    // Remembers the size so that readyRead() is emitted once per chunk, and not for a chunk that
    // held only telnet.
    const int before = inbox.size();
    if (hasLineControl()) {
        decoder.decode(bytes.constData(), bytes.size(), &inbox, &events);
        // The events are moved out first: handling them emits signals, and if a listener led back
        // into received(), the list being walked must not change.
        const QVector<TelnetEvent> said = std::exchange(events, {});
        for (const TelnetEvent &event : said) {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                break; // dropped while answering: the rest goes unanswered
            }
            handle(event);
        }
    } else {
        inbox += bytes;
    }
    if (inbox.size() > before) {
        emit readyRead();
    }
}

void NetworkPort::handle(const TelnetEvent &event)
{
    switch (event.kind) {
    case TelnetEvent::Will:
    case TelnetEvent::Wont:
    case TelnetEvent::Do:
    case TelnetEvent::Dont: {
        // Taken before receive() changes the state. Only the step from off to on sends the
        // settings, so a repeated Do does not send them again.
        const bool comPortBefore = options.isEnabled(TelnetOptions::Local, ComPort);
        sendRaw(options.receive(event.kind, event.code));
        if (event.code != ComPort || event.kind == TelnetEvent::Will
            || event.kind == TelnetEvent::Wont) {
            break;
        }
        if (!comPortBefore && options.isEnabled(TelnetOptions::Local, ComPort)) {
            sendLineSettings();
        } else if (!options.isEnabled(TelnetOptions::Local, ComPort)) {
            comPortRefused();
        }
        break;
    }
    case TelnetEvent::Subnegotiation:
        if (event.code == ComPort) {
            serverAnswered(event.payload);
        }
        break;
    case TelnetEvent::Command:
        break; // NOP, GA, a data mark: nothing this client acts on
    }
}

// The entry with command 0 exists only until the first answer or the time limit, so a refusal that
// comes after either gives no second notice.
void NetworkPort::comPortRefused()
{
    for (int i = 0; i < pending.size(); ++i) {
        if (pending.at(i).command == 0) {
            pending.remove(i);
            emit notice(failurePrefix(0, NoGroup) + QLatin1String(noLineControl));
            armPendingTimer();
            return;
        }
    }
}

// While this is false the setters only store their values, and sendLineSettings() sends them once
// the option is on.
bool NetworkPort::canRequest() const
{
    return isOpen() && socket->state() == QAbstractSocket::ConnectedState
        && options.isEnabled(TelnetOptions::Local, ComPort);
}

void NetworkPort::sendLineSettings()
{
    // The server has accepted COM-PORT, so the wait for it ends without a notice.
    for (int i = 0; i < pending.size(); ++i) {
        if (pending.at(i).command == 0) {
            pending.remove(i);
            break;
        }
    }
    // Going through the setters with the stored values gives each setting its own entry in
    // pending.
    setBaudRate(rate);
    setDataBits(bits);
    setParity(parityValue);
    setStopBits(stops);
    setFlowControl(flowValue);
    setDataTerminalReady(dtr);
    // Under hardware flow control RTS belongs to the handshake, so no fixed level is asked for.
    if (flowValue != HardwareControl) {
        setRequestToSend(rts);
    }
    // Every change of CTS, DSR, DCD and RI, as NOTIFY-MODEMSTATE; the server answers with
    // the mask alone, which is not waited for.
    sendRaw(Telnet::subnegotiation(ComPort, QByteArray(1, char(SetModemStateMask))
                                                + oneByte(0xF0)));
}

// Sent last: a server that does not read may have the connection dropped by it.
void NetworkPort::request(unsigned char command, const QByteArray &value)
{
    // Reads the first byte, so a SetControl request must never have an empty value.
    const unsigned char group = command == SetControl
        ? controlGroup(static_cast<unsigned char>(value.at(0)))
        : static_cast<unsigned char>(NoGroup);
    const qint64 deadline = clock.elapsed() + ConfirmTimeoutMs;
    // Only the answer to the last of several changes tells what the line has now.
    for (Pending &asked : pending) {
        // If 9600 and then 19200 are asked before any answer, one entry holds 19200 with two
        // answers due. The first answer only lowers the count; the second is compared with 19200.
        if (asked.command == command && asked.group == group) {
            asked.value = value;
            asked.deadline = deadline;
            ++asked.answersDue;
            // sendRaw() may clear pending when it drops the connection, which would leave this
            // reference dangling, so the entry and the timer are finished before it.
            armPendingTimer();
            sendRaw(Telnet::subnegotiation(ComPort, oneByte(command) + value));
            return;
        }
    }
    pending.append({command, group, value, deadline, 1});
    armPendingTimer();
    sendRaw(Telnet::subnegotiation(ComPort, oneByte(command) + value));
}

// The first byte names the command, raised by ServerOffset in answers, and the rest is its value.
void NetworkPort::serverAnswered(const QByteArray &payload)
{
    if (payload.isEmpty()) {
        return;
    }
    const auto answer = static_cast<unsigned char>(payload.at(0));
    const QByteArray value = payload.mid(1);
    if (answer == ServerOffset + NotifyModemState) {
        if (value.size() == 1) {
            // 0xB0 means CTS, DSR and DCD are on and RI is off. The low four bits are not looked
            // at.
            const auto state = static_cast<unsigned char>(value.at(0));
            ModemLineSet now;
            now.setFlag(ClearToSend, state & 0x10);
            now.setFlag(DataSetReady, state & 0x20);
            now.setFlag(RingIndicator, state & 0x40);
            now.setFlag(CarrierDetect, state & 0x80);
            // The first report counts as a change even with every line off, as listeners have not
            // yet heard any state.
            const bool changed = !linesKnown || now != lines;
            lines = now;
            linesKnown = true;
            if (changed) {
                emit modemLinesChanged(lines);
            }
        }
        return;
    }
    // Later commands have no entry in pending. An empty value must stop here, because its first
    // byte is read below and in confirm().
    if (answer <= ServerOffset || answer > ServerOffset + SetControl || value.isEmpty()) {
        return;
    }
    const unsigned char command = answer - ServerOffset;
    // Runs before the matching, so that a listener to the notice already finds confirmedLine() up
    // to date.
    confirm(command, value);
    const unsigned char group = command == SetControl
        ? controlGroup(static_cast<unsigned char>(value.at(0)))
        : static_cast<unsigned char>(NoGroup);
    for (int i = 0; i < pending.size(); ++i) {
        // A copy, since the entry is removed before its value is compared.
        const Pending asked = pending.at(i);
        if (asked.command == command && asked.group == group) {
            if (--pending[i].answersDue > 0) {
                return;
            }
            pending.remove(i);
            // A break is a pulse, and servers answer its end with what they like (ser2net
            // says "on"): that it was answered is enough.
            if (value != asked.value && group != BreakGroup) {
                // Asking for 115200 and getting 9600 reads "Line settings not applied: the server
                // kept 9600 baud".
                emit notice(failurePrefix(command, group) + QStringLiteral("the server kept ")
                            + describeRequest(command, value));
            }
            armPendingTimer();
            return;
        }
    }
}

// Whatever the server answers is what its line runs with, asked for or not.
void NetworkPort::confirm(unsigned char command, const QByteArray &value)
{
    // Changes are made on a copy, so an answer that repeats what is known emits nothing.
    ConfirmedLine now = confirmed;
    const auto byte = static_cast<unsigned char>(value.at(0));
    if (command == SetBaudRate && value.size() == 4) {
        const quint32 rate = qFromBigEndian<quint32>(value.constData());
        // Zero is no rate, and anything above 2147483647 does not fit the signed field.
        if (rate > 0 && rate <= quint32(std::numeric_limits<qint32>::max())) {
            now.baudRate = qint32(rate);
            now.known |= ConfirmedLine::BaudRateKnown;
        }
    } else if (value.size() != 1) {
        return;
    } else if (command == SetDataSize && byte >= 5 && byte <= 8) {
        now.dataBits = DataBits(byte);
        now.known |= ConfirmedLine::DataBitsKnown;
    } else if (command == SetParity && fromWire(parities, byte, &now.parity)) {
        // The command is tested first, so fromWire() can write only to the field that the answer
        // is about.
        now.known |= ConfirmedLine::ParityKnown;
    } else if (command == SetStopSize && fromWire(stopSizes, byte, &now.stopBits)) {
        now.known |= ConfirmedLine::StopBitsKnown;
    } else if (command == SetControl && fromWire(flows, byte, &now.flowControl)) {
        // Answers about break, DTR and RTS are not in this table and leave the confirmed line as
        // it was.
        now.known |= ConfirmedLine::FlowControlKnown;
    }
    if (now != confirmed) {
        confirmed = now;
        emit lineConfirmed();
    }
}

// Gives up on each request whose deadline has passed and tells the user, then sets the timer for
// those still waiting.
void NetworkPort::checkPending()
{
    const qint64 now = clock.elapsed();
    QStringList late;
    for (int i = 0; i < pending.size();) {
        const Pending asked = pending.at(i);
        if (asked.deadline > now) {
            // The index advances only past an entry that stays; removal moves the next one into
            // its place.
            ++i;
            continue;
        }
        pending.remove(i);
        // Letting go of a break that was never confirmed needs no second message.
        if (asked.command == SetControl && asked.value == oneByte(6)) {
            continue;
        }
        emit notice(failurePrefix(asked.command, asked.group)
                    + (asked.command == 0
                           ? QLatin1String(noLineControl)
                           : QStringLiteral("the server did not confirm ")
                               + describeRequest(asked.command, asked.value)));
    }
    armPendingTimer();
}

void NetworkPort::armPendingTimer()
{
    if (pending.isEmpty()) {
        pendingTimer->stop();
        return;
    }
    // The first entry need not be the earliest, since request() moves the deadline of an entry
    // when its setting changes again.
    qint64 first = pending.first().deadline;
    for (const Pending &asked : qAsConst(pending)) {
        first = qMin(first, asked.deadline);
    }
    // A deadline already past would give a negative interval; 0 fires on the next turn of the
    // event loop.
    pendingTimer->start(int(qMax<qint64>(0, first - clock.elapsed())));
}

// Sends this client's own telnet, both answers and requests, and counts it against
// MaxQueuedAnswers. Device data goes through writeData() and is not limited here.
void NetworkPort::sendRaw(const QByteArray &bytes)
{
    if (bytes.isEmpty() || socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    socket->write(bytes);
    // Telnet writes in a row share one entry, so a stream of small answers does not lengthen the
    // queue.
    if (!unsent.empty() && unsent.back().device == 0) {
        unsent.back().wire += bytes.size();
    } else {
        unsent.push_back({bytes.size(), 0});
    }
    answersQueued += bytes.size();
    if (answersQueued > MaxQueuedAnswers) {
        socket->abort();
        // Nothing will answer these requests any more, so they must not turn into timeout notices
        // after the error.
        pending.clear();
        pendingTimer->stop();
        setError(GoneError, QStringLiteral("Connection dropped: the server does not read"));
    }
}

// With {wire 6, device 0} and {wire 10, device 9} waiting, 12 sent bytes finish the first entry
// and part of the second, so nothing is reported. The next 4 complete it and report 9. Device
// bytes count only with their whole entry, because escaping makes the two sizes differ.
void NetworkPort::wrote(qint64 wire)
{
    qint64 done = 0;
    while (wire > 0 && !unsent.empty()) {
        Unsent &front = unsent.front();
        const qint64 taken = qMin(wire, front.wire);
        front.wire -= taken;
        wire -= taken;
        if (front.device == 0) {
            answersQueued -= taken;
        }
        if (front.wire == 0) {
            done += front.device;
            unsent.pop_front();
        }
    }
    // Emitted once, after the queue is up to date, as a listener may write more straight away.
    if (done > 0) {
        emit bytesWritten(done);
    }
}

qint64 NetworkPort::bytesAvailable() const
{
    return inbox.size();
}

qint64 NetworkPort::bytesToWrite() const
{
    // Counts bytes on the wire, including escapes and this client's own telnet, unlike what
    // bytesWritten() reports.
    return socket->bytesToWrite();
}

qint64 NetworkPort::readData(char *data, qint64 maxSize)
{
    // An empty inbox gives 0, meaning nothing at present, not -1 for an error.
    const int count = int(qMin<qint64>(maxSize, inbox.size()));
    std::memcpy(data, inbox.constData(), size_t(count));
    inbox.remove(0, count);
    return count;
}

qint64 NetworkPort::writeData(const char *data, qint64 size)
{
    if (socket->state() != QAbstractSocket::ConnectedState) {
        setErrorString(QStringLiteral("Not connected"));
        return -1;
    }
    const QByteArray bytes = QByteArray::fromRawData(data, int(size));
    // In telnet a data byte of 0xFF would be taken for the start of a command, so it has to be
    // escaped; raw TCP carries the bytes unchanged.
    const QByteArray wire = hasLineControl() ? Telnet::escape(bytes) : bytes;
    if (socket->write(wire) != wire.size()) {
        setErrorString(socket->errorString());
        return -1;
    }
    // Both sizes are recorded for wrote(), and the caller gets back its own count, not the longer
    // one on the wire.
    unsent.push_back({wire.size(), size});
    return size;
}

// Like the other line setters, stores the value and returns true even if nothing can be sent; a
// refusal by the server comes later as a notice.
bool NetworkPort::setBaudRate(qint32 value)
{
    rate = value;
    if (canRequest()) {
        // Four bytes, most significant first: 115200 goes out as 00 01 C2 00.
        QByteArray wire(4, '\0');
        qToBigEndian<quint32>(quint32(value), wire.data());
        request(SetBaudRate, wire);
    }
    return true;
}

bool NetworkPort::setDataBits(DataBits value)
{
    bits = value;
    if (canRequest()) {
        request(SetDataSize, oneByte(static_cast<unsigned char>(value)));
    }
    return true;
}

bool NetworkPort::setParity(Parity value)
{
    parityValue = value;
    const unsigned char wire = toWire(parities, value);
    // A value without a wire number is remembered but not sent.
    if (wire != 0 && canRequest()) {
        request(SetParity, oneByte(wire));
    }
    return true;
}

bool NetworkPort::setStopBits(StopBits value)
{
    stops = value;
    const unsigned char wire = toWire(stopSizes, value);
    if (wire != 0 && canRequest()) {
        request(SetStopSize, oneByte(wire));
    }
    return true;
}

bool NetworkPort::setFlowControl(FlowControl value)
{
    flowValue = value;
    const unsigned char wire = toWire(flows, value);
    if (wire != 0 && canRequest()) {
        // Shares its command with DTR, RTS and break, but has a group of its own, so their answers
        // are not mixed up.
        request(SetControl, oneByte(wire));
    }
    return true;
}

bool NetworkPort::setDataTerminalReady(bool on)
{
    dtr = on;
    if (canRequest()) {
        request(SetControl, oneByte(on ? 8 : 9));
    }
    return true;
}

bool NetworkPort::setRequestToSend(bool on)
{
    rts = on;
    if (canRequest()) {
        request(SetControl, oneByte(on ? 11 : 12));
    }
    return true;
}

bool NetworkPort::setBreakEnabled(bool on)
{
    if (!isOpen()) {
        return false;
    }
    // A break is not stored for later as a setting is, so it fails when it cannot be sent now.
    if (!canRequest()) {
        setError(UnsupportedError, hasLineControl()
                                       ? QStringLiteral("The server does not offer line control")
                                       : QStringLiteral("A raw TCP port has no line control"));
        return false;
    }
    request(SetControl, oneByte(on ? 5 : 6));
    // Records what was asked for; the server's answer does not change it.
    breakOn = on;
    return true;
}

// What the socket holds is out of reach; the server can drop what it has not sent yet.
bool NetworkPort::clearOutput()
{
    // No entry is made in pending, so an unanswered purge gives no notice.
    if (canRequest()) {
        sendRaw(Telnet::subnegotiation(ComPort, QByteArray(1, char(PurgeData)) + oneByte(2)));
    }
    return true;
}

bool NetworkPort::modemLines(ModemLineSet *out)
{
    // Nothing is asked of the server here: the result is its last report, and false until the
    // first one on this connection.
    if (!linesKnown) {
        return false;
    }
    *out = lines;
    return true;
}
