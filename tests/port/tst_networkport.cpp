#include "networkport.h"
#include "telnetdecoder.h"

#include "bytes.h"
#include "ptydevice.h"
#include "ser2netserver.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

QByteArray everyByte()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i) {
        all.append(char(i));
    }
    // Telnet's end-of-line pairs, which must arrive as sent.
    return all + bytes({'\r', 0, '\r', '\n', 255, 255});
}

// Reads what the port receives until `count` bytes came.
QByteArray readFromPort(NetworkPort &port, int count)
{
    QByteArray got;
    (void)QTest::qWaitFor([&] {
        got += port.readAll();
        return got.size() >= count;
    }, 10000);
    return got;
}

// A telnet server the test scripts, for what ser2net on a pseudo-terminal cannot show.
struct FakeServer
{
    FakeServer() { server.listen(QHostAddress::LocalHost, 0); }

    QString address() const
    {
        return QStringLiteral("rfc2217://127.0.0.1:") + QString::number(server.serverPort());
    }

    bool waitForClient()
    {
        (void)QTest::qWaitFor([this] { return server.hasPendingConnections(); }, 10000);
        client.reset(server.nextPendingConnection());
        return client != nullptr;
    }

    // Waits until the client sent `needle` (since the last call), and forgets what came
    // before it.
    bool waitFor(const QByteArray &needle)
    {
        const bool found = QTest::qWaitFor([&] {
            received += client->readAll();
            return received.contains(needle);
        }, 10000);
        const int end = found ? received.indexOf(needle) + needle.size() : 0;
        taken = received.left(end);
        received.remove(0, end);
        return found;
    }

    void send(const QByteArray &data) { client->write(data); }

    // From here on the server takes nothing off the connection, and the system holds little
    // of it, so that what the client says piles up in the client soon.
    void stopReading(NetworkPort &port)
    {
        client->setReadBufferSize(1);
        client->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        port.findChild<QTcpSocket *>()->setSocketOption(
            QAbstractSocket::SendBufferSizeSocketOption, 4096);
        received += client->readAll();
    }

    // The start every test needs: the client asks for COM-PORT, the server agrees and
    // confirms the settings that follow.
    bool agree()
    {
        if (!waitForClient() || !waitFor(bytes({255, 251, 44}))) {
            return false;
        }
        send(bytes({255, 253, 44}));
        if (!waitFor(bytes({255, 250, 44, 11, 0xf0, 255, 240}))) {
            return false;
        }
        TelnetDecoder decoder;
        QByteArray data;
        QVector<TelnetEvent> events;
        const QByteArray said = taken;
        decoder.decode(said.constData(), said.size(), &data, &events);
        for (const TelnetEvent &event : qAsConst(events)) {
            if (event.kind == TelnetEvent::Subnegotiation && event.payload.at(0) < 11) {
                QByteArray answer = event.payload;
                answer[0] = char(answer.at(0) + 100);
                send(Telnet::subnegotiation(44, answer));
            }
        }
        return true;
    }

    QTcpServer server;
    std::unique_ptr<QTcpSocket> client;
    QByteArray received;
    QByteArray taken; // what the last waitFor() found, and all before it
};

} // namespace

class TestNetworkPort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Port::ModemLineSet>();
        qRegisterMetaType<Port::Error>();
    }
    void addresses_data();
    void addresses();
    void bytesBothWays_data();
    void bytesBothWays();
    void lineSettingsReachTheDevice();
    void serverRestarted();
    void openFails_data();
    void openFails();
    void closeWhileOpening();
    void modemStateNotifications();
    void serverKeepsOtherValues();
    void silentServer();
    void hostileServer();
    void serverThatDoesNotRead_data();
    void serverThatDoesNotRead();
    void answersAheadOfData();
};

void TestNetworkPort::addresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("problem"); // a word the reason must hold

    const int local = NetworkAddress::Local;
    const int telnet = NetworkAddress::Rfc2217;
    const int raw = NetworkAddress::RawTcp;
    QTest::addRow("device path") << "/dev/ttyUSB0" << local << "" << 0 << "";
    const int mistyped = NetworkAddress::Mistyped;
    const QString forms = QStringLiteral("rfc2217://HOST:PORT or tcp://HOST:PORT");
    QTest::addRow("relative path") << "ports/usb0" << local << "" << 0 << "";
    QTest::addRow("drive letter") << "C:/ports/usb0" << local << "" << 0 << "";
    QTest::addRow("colon without slash") << "rfc2217:rack1" << local << "" << 0 << "";
    QTest::addRow("other scheme") << "telnet://a:1" << mistyped << "" << 0 << forms;
    QTest::addRow("one slash") << "rfc2217:/127.0.0.1:7301" << mistyped << "" << 0 << forms;
    QTest::addRow("scheme typo") << "tpc://rack1:7001" << mistyped << "" << 0 << forms;
    QTest::addRow("spaces around a typo") << " tcp:/rack1:7001 " << mistyped << "" << 0 << forms;
    QTest::addRow("name") << "rfc2217://rack1:7001" << telnet << "rack1" << 7001 << "";
    QTest::addRow("scheme in capitals") << "RFC2217://rack1:7001" << telnet << "rack1" << 7001
                                        << "";
    QTest::addRow("raw tcp, IPv4") << "tcp://10.0.0.2:4001" << raw << "10.0.0.2" << 4001 << "";
    QTest::addRow("IPv6 in brackets") << "tcp://[::1]:65535" << raw << "::1" << 65535 << "";
    QTest::addRow("scheme alone") << "rfc2217://" << telnet << "" << 0 << "no host";
    QTest::addRow("no port") << "rfc2217://rack1" << telnet << "" << 0 << "no port";
    QTest::addRow("colon, no port") << "rfc2217://rack1:" << telnet << "" << 0 << "no port";
    QTest::addRow("empty host") << "tcp://:7001" << raw << "" << 0 << "no host";
    QTest::addRow("port 0") << "tcp://rack1:0" << raw << "" << 0 << "1 to 65535";
    QTest::addRow("port too big") << "tcp://rack1:65536" << raw << "" << 0 << "1 to 65535";
    QTest::addRow("port with a sign") << "tcp://rack1:+80" << raw << "" << 0 << "1 to 65535";
    QTest::addRow("port with a path") << "tcp://rack1:80/x" << raw << "" << 0 << "1 to 65535";
    QTest::addRow("space inside") << "rfc2217://rack 1:7001" << telnet << "" << 0 << "space";
    QTest::addRow("space around") << " rfc2217://rack1:7001" << telnet << "" << 0 << "space";
    QTest::addRow("non-ASCII host") << "rfc2217://räck:7001" << telnet << "" << 0 << "ASCII";
    QTest::addRow("IPv6 without brackets") << "tcp://::1:7001" << raw << "" << 0 << "brackets";
    QTest::addRow("bracket not closed") << "tcp://[::1:7001" << raw << "" << 0 << "bracket";
    QTest::addRow("no IPv6 in brackets") << "tcp://[rack1]:7001" << raw << "" << 0 << "IPv6";
}

void TestNetworkPort::addresses()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, problem);

    const NetworkAddress address = NetworkAddress::parse(text);
    QCOMPARE(int(address.kind), kind);
    QCOMPARE(address.host, host);
    QCOMPARE(int(address.port), port);
    QCOMPARE(address.problem.isEmpty(), problem.isEmpty());
    QVERIFY2(address.problem.contains(problem), qPrintable(address.problem));
}

void TestNetworkPort::bytesBothWays_data()
{
    QTest::addColumn<int>("mode");
    QTest::addRow("rfc2217") << int(Ser2netServer::Rfc2217);
    QTest::addRow("raw") << int(Ser2netServer::Raw);
}

void TestNetworkPort::bytesBothWays()
{
    QFETCH(int, mode);
    PtyDevice device;
    Ser2netServer server(device.path(), Ser2netServer::Mode(mode));
    QVERIFY(server.start());
    NetworkPort port;
    QSignalSpy opened(&port, &Port::opened);
    port.setPortName(server.address());
    QCOMPARE(port.hasLineControl(), mode == Ser2netServer::Rfc2217);
    QVERIFY(port.open(QIODevice::ReadWrite));
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 10000);
    QVERIFY(port.isOpen());

    const QByteArray all = everyByte();
    QCOMPARE(port.write(all), qint64(all.size()));
    QCOMPARE(device.readAtLeast(all.size(), 10000), all);
    QVERIFY(device.write(all));
    QCOMPARE(readFromPort(port, all.size()), all);

    // ser2net confirms what the port asked for at the open; a raw port has no settings.
    if (mode == Ser2netServer::Rfc2217) {
        QTRY_COMPARE_WITH_TIMEOUT(port.confirmedLine().known, int(Port::ConfirmedLine::AllKnown),
                                  10000);
        QCOMPARE(port.confirmedLine().baudRate, 9600);
    }
    port.close();
    QCOMPARE(port.confirmedLine().known, 0);
    QVERIFY(port.open(QIODevice::ReadWrite));
    QTRY_VERIFY_WITH_TIMEOUT(port.isOpen(), 10000);
    if (mode == Ser2netServer::Raw) {
        QCOMPARE(port.confirmedLine().known, 0);
        Port::ModemLineSet lines;
        QVERIFY(!port.modemLines(&lines));
        QVERIFY(!port.setBreakEnabled(true));
        QCOMPARE(port.errorString(), QStringLiteral("A raw TCP port has no line control"));
    }
}

// The rate set before the open goes at the open, a later one at once; ser2net cannot set
// DTR on a pseudo-terminal and keeps quiet about it, which is reported, and the line goes on.
void TestNetworkPort::lineSettingsReachTheDevice()
{
    PtyDevice device;
    Ser2netServer server(device.path(), Ser2netServer::Rfc2217);
    QVERIFY(server.start());
    NetworkPort port;
    QSignalSpy notices(&port, &Port::notice);
    port.setPortName(server.address());
    port.setBaudRate(57600);
    // A pseudo-terminal keeps eight data bits without parity whatever it is told; the stop
    // bits show that the frame got there.
    port.setDataBits(Port::Data7);
    port.setParity(Port::EvenParity);
    port.setStopBits(Port::TwoStop);
    QVERIFY(port.open(QIODevice::ReadWrite));
    QTRY_COMPARE_WITH_TIMEOUT(device.outputSpeed(), speed_t(B57600), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(device.attributes().c_cflag & CSTOPB, tcflag_t(CSTOPB), 10000);

    QVERIFY(port.setBaudRate(115200));
    QTRY_COMPARE_WITH_TIMEOUT(device.outputSpeed(), speed_t(B115200), 10000);

    // The break goes out and is let go; the server confirms both.
    QVERIFY(port.setBreakEnabled(true));
    QVERIFY(port.setBreakEnabled(false));

    QTRY_VERIFY_WITH_TIMEOUT(!notices.isEmpty(), 10000);
    QCOMPARE(notices.first().first().toString(),
             QStringLiteral("DTR not changed: the server did not confirm DTR on"));
    for (const QList<QVariant> &notice : qAsConst(notices)) {
        QVERIFY2(!notice.first().toString().startsWith(QLatin1String("Line settings")),
                 qPrintable(notice.first().toString()));
        QVERIFY2(!notice.first().toString().startsWith(QLatin1String("Break")),
                 qPrintable(notice.first().toString()));
    }
    QCOMPARE(port.write("still here"), qint64(10));
    QCOMPARE(device.readAtLeast(10, 10000), QByteArray("still here"));
}

void TestNetworkPort::serverRestarted()
{
    PtyDevice device;
    Ser2netServer server(device.path(), Ser2netServer::Rfc2217);
    QVERIFY(server.start());
    NetworkPort port;
    QSignalSpy failures(&port, &Port::errorOccurred);
    port.setPortName(server.address());
    port.setBaudRate(38400);
    QVERIFY(port.open(QIODevice::ReadWrite));
    QTRY_VERIFY_WITH_TIMEOUT(port.isOpen(), 10000);

    server.kill();
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, 10000);
    QCOMPARE(port.error(), Port::GoneError);
    QCOMPARE(port.errorString(), QStringLiteral("Connection closed by the server"));
    port.close();
    QVERIFY(port.open(QIODevice::ReadWrite));
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 2, 10000);
    QCOMPARE(port.errorString(), QStringLiteral("Connection refused"));

    QVERIFY(server.start());
    QVERIFY(port.open(QIODevice::ReadWrite));
    QTRY_VERIFY_WITH_TIMEOUT(port.isOpen(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(device.outputSpeed(), speed_t(B38400), 10000);
    QCOMPARE(port.write("back"), qint64(4));
    QCOMPARE(device.readAtLeast(4, 10000), QByteArray("back"));
}

void TestNetworkPort::openFails_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("atOnce");
    QTest::addColumn<QString>("reason");

    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QString refused = QStringLiteral("rfc2217://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    QTest::addRow("refused") << refused << false << "Connection refused";
    QTest::addRow("name that does not resolve") << "tcp://no-such-host.invalid:7001" << false
                                                << "Host not found";
    QTest::addRow("malformed") << "tcp://rack1:99999" << true
                               << "The port must be a number from 1 to 65535, not 99999";
}

void TestNetworkPort::openFails()
{
    QFETCH(QString, address);
    QFETCH(bool, atOnce);
    QFETCH(QString, reason);

    NetworkPort port;
    QSignalSpy failures(&port, &Port::errorOccurred);
    port.setPortName(address);
    QCOMPARE(port.open(QIODevice::ReadWrite), !atOnce);
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, 15000);
    QCOMPARE(port.error(), Port::OpenError);
    QCOMPARE(port.errorString(), reason);
    QVERIFY(!port.isOpen());
    QVERIFY(!port.isOpening());
}

// A click while the connection is made ends it: nothing of that attempt arrives later, and
// the next open starts afresh.
void TestNetworkPort::closeWhileOpening()
{
    FakeServer server;
    NetworkPort port;
    QSignalSpy opened(&port, &Port::opened);
    QSignalSpy failures(&port, &Port::errorOccurred);
    port.setPortName(server.address());
    QVERIFY(port.open(QIODevice::ReadWrite));
    QVERIFY(port.isOpening());
    port.close();
    QVERIFY(!port.isOpening());
    QVERIFY(!port.isOpen());
    QVERIFY(port.open(QIODevice::ReadWrite));
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 10000);
    QCOMPARE(failures.count(), 0);
    QVERIFY(port.isOpen());
}

void TestNetworkPort::modemStateNotifications()
{
    FakeServer server;
    NetworkPort port;
    QSignalSpy changes(&port, &Port::modemLinesChanged);
    port.setPortName(server.address());
    QVERIFY(port.open(QIODevice::ReadWrite));
    QVERIFY(server.agree());
    Port::ModemLineSet lines;
    QVERIFY(!port.modemLines(&lines));

    server.send(bytes({255, 250, 44, 107, 0x31, 255, 240}));
    QTRY_COMPARE(changes.count(), 1);
    QVERIFY(port.modemLines(&lines));
    QCOMPARE(lines, Port::ModemLineSet(Port::ClearToSend | Port::DataSetReady));
    // The same state again is no change; the lower bits (which line changed) do not count.
    server.send(bytes({255, 250, 44, 107, 0x30, 255, 240, 255, 250, 44, 107, 0xc0, 255, 240}));
    QTRY_COMPARE(changes.count(), 2);
    QCOMPARE(changes.last().first().value<Port::ModemLineSet>(),
             Port::ModemLineSet(Port::CarrierDetect | Port::RingIndicator));
}

// What the server answers is what its line runs with: told by a notice when it is not
// what was asked, and kept for the status bar, setting by setting.
void TestNetworkPort::serverKeepsOtherValues()
{
    FakeServer server;
    NetworkPort port;
    QSignalSpy notices(&port, &Port::notice);
    QSignalSpy confirmations(&port, &Port::lineConfirmed);
    port.setPortName(server.address());
    QVERIFY(port.open(QIODevice::ReadWrite));
    QVERIFY(server.agree());
    QTRY_COMPARE(port.confirmedLine().known, int(Port::ConfirmedLine::AllKnown));
    QCOMPARE(port.confirmedLine(),
             (Port::ConfirmedLine{Port::ConfirmedLine::AllKnown, 9600, Port::Data8,
                                  Port::NoParity, Port::OneStop, Port::NoFlowControl}));

    port.setBaudRate(115200);
    QVERIFY(server.waitFor(bytes({255, 250, 44, 1, 0, 1, 0xc2, 0, 255, 240})));
    server.send(bytes({255, 250, 44, 101, 0, 0, 0x25, 0x80, 255, 240}));
    QTRY_COMPARE(notices.count(), 1);
    QCOMPARE(notices.last().first().toString(),
             QStringLiteral("Line settings not applied: the server kept 9600 baud"));
    QCOMPARE(port.baudRate(), 115200); // what the next open asks for
    QCOMPARE(port.confirmedLine().baudRate, 9600);

    port.setParity(Port::OddParity);
    QVERIFY(server.waitFor(bytes({255, 250, 44, 3, 2, 255, 240})));
    server.send(bytes({255, 250, 44, 103, 3, 255, 240}));
    QTRY_COMPARE(notices.count(), 2);
    QCOMPARE(notices.last().first().toString(),
             QStringLiteral("Line settings not applied: the server kept even parity"));

    // A matching answer is quiet, and an answer nobody asked for changes nothing.
    port.setRequestToSend(false);
    QVERIFY(server.waitFor(bytes({255, 250, 44, 5, 12, 255, 240})));
    server.send(bytes({255, 250, 44, 105, 12, 255, 240, 255, 250, 44, 104, 2, 255, 240}));
    port.setDataBits(Port::Data6);
    QVERIFY(server.waitFor(bytes({255, 250, 44, 2, 6, 255, 240})));
    server.send(bytes({255, 250, 44, 102, 6, 255, 240}));
    port.setStopBits(Port::TwoStop);
    QVERIFY(server.waitFor(bytes({255, 250, 44, 4, 2, 255, 240})));
    server.send(bytes({255, 250, 44, 104, 1, 255, 240}));
    QTRY_COMPARE(notices.count(), 3);
    QCOMPARE(notices.last().first().toString(),
             QStringLiteral("Line settings not applied: the server kept 1 stop bits"));
    const Port::ConfirmedLine line = port.confirmedLine();
    QCOMPARE(line.parity, Port::EvenParity);
    QCOMPARE(line.dataBits, Port::Data6);
    QCOMPARE(line.stopBits, Port::OneStop);

    // An answer the port cannot read confirms nothing.
    const int before = confirmations.count();
    server.send(bytes({255, 250, 44, 102, 9, 255, 240, 255, 250, 44, 101, 0, 0, 0, 0, 255, 240,
                       255, 250, 44, 102, 7, 255, 240}));
    QTRY_COMPARE(port.confirmedLine().dataBits, Port::Data7);
    QCOMPARE(confirmations.count(), before + 1);
    QCOMPARE(port.confirmedLine().baudRate, 9600);

    port.close();
    QCOMPARE(port.confirmedLine().known, 0);
    QCOMPARE(confirmations.count(), before + 2);
}

// A server that takes the connection and says nothing: the port opens and carries bytes,
// and after a while the missing line control is reported once.
void TestNetworkPort::silentServer()
{
    FakeServer server;
    NetworkPort port;
    QSignalSpy notices(&port, &Port::notice);
    port.setPortName(server.address());
    QVERIFY(port.open(QIODevice::ReadWrite));
    QVERIFY(server.waitForClient());
    QTRY_VERIFY_WITH_TIMEOUT(port.isOpen(), 10000);
    QCOMPARE(port.write("ping\xff", 5), qint64(5));
    QVERIFY(server.waitFor(bytes({'p', 'i', 'n', 'g', 255, 255})));

    QTRY_COMPARE_WITH_TIMEOUT(notices.count(), 1, 10000);
    QCOMPARE(notices.first().first().toString(),
             QStringLiteral("Line settings not applied: the server does not offer line control"));
    QVERIFY(!port.setBreakEnabled(true));
    QVERIFY(port.isOpen());
}

// Option loops, a flood of 0xFF and a sub-negotiation that never ends: the data still
// comes through exactly, and the client's answers stay few.
void TestNetworkPort::hostileServer()
{
    FakeServer server;
    NetworkPort port;
    port.setPortName(server.address());
    QVERIFY(port.open(QIODevice::ReadWrite));
    QVERIFY(server.agree());
    QTRY_VERIFY(port.isOpen());
    port.readAll();

    QByteArray loop;
    for (int i = 0; i < 2000; ++i) {
        loop += bytes({255, 253, 0, 255, 251, 0, 255, 253, 44, 255, 251, 1, 255, 253, 24});
    }
    server.send(loop);
    server.send(QByteArray(1 << 20, char(255)));
    server.send(bytes({255, 250, 44, 107}) + QByteArray(1 << 20, 'x') + bytes({255, 240}));
    server.send("end");
    const QByteArray got = readFromPort(port, (1 << 19) + 3);
    QCOMPARE(got.size(), (1 << 19) + 3);
    QCOMPARE(got.count(char(255)), 1 << 19);
    QVERIFY(got.endsWith("end"));
    Port::ModemLineSet lines;
    QVERIFY(!port.modemLines(&lines));
    // One refusal each for ECHO and TERMINAL-TYPE, nothing for what is on already: COM-PORT
    // asked for 2,000 times sends its settings no second time.
    port.write("done");
    const QByteArray answers = bytes({255, 254, 1, 255, 252, 24, 'd', 'o', 'n', 'e'});
    QVERIFY(server.waitFor(answers));
    QCOMPARE(server.taken, answers);
}

void TestNetworkPort::serverThatDoesNotRead_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("readsFirst"); // reads what the client says until the loop starts
    // Each turn changes the option's state, so each deserves its answer.
    QTest::addRow("BINARY offered and withdrawn") << bytes({255, 251, 0, 255, 252, 0}) << false;
    // Each DO enables COM-PORT again, and the settings go with it.
    QTest::addRow("COM-PORT asked for and refused") << bytes({255, 253, 44, 255, 254, 44})
                                                    << true;
}

// A server that asks without end and reads nothing: the client's answers pile up for it only
// up to a bound, and then the connection is dropped with a reason.
void TestNetworkPort::serverThatDoesNotRead()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, readsFirst);
    FakeServer server;
    NetworkPort port;
    port.setPortName(server.address());
    QVERIFY(port.open(QIODevice::ReadWrite));
    if (readsFirst) {
        QVERIFY(server.agree());
    } else {
        QVERIFY(server.waitForClient());
    }
    QTRY_VERIFY(port.isOpen());
    server.stopReading(port);

    QByteArray turns;
    while (turns.size() < 65536) {
        turns += request;
    }
    qint64 sent = 0;
    qint64 mostQueued = 0;
    while (port.error() == Port::NoError && sent < (16 << 20)) {
        server.send(turns);
        sent += turns.size();
        (void)QTest::qWaitFor([&] {
            mostQueued = qMax(mostQueued, port.bytesToWrite());
            return server.client->bytesToWrite() == 0 || port.error() != Port::NoError;
        }, 10000);
    }
    QCOMPARE(port.error(), Port::GoneError);
    QCOMPARE(port.errorString(), QStringLiteral("Connection dropped: the server does not read"));
    // At most one read's answers past the bound.
    QVERIFY2(mostQueued <= NetworkPort::MaxQueuedAnswers + 64 * 1024,
             qPrintable(QString::number(mostQueued)));
}

// The client's own answers share the connection with the device's bytes: a byte counts as
// written when it left, not when answers queued ahead of it did.
void TestNetworkPort::answersAheadOfData()
{
    FakeServer server;
    NetworkPort port;
    port.setPortName(server.address());
    QVERIFY(port.open(QIODevice::ReadWrite));
    QVERIFY(server.agree());
    QTRY_VERIFY(port.isOpen());
    server.stopReading(port);
    QByteArray turns;
    for (int i = 0; i < 10000; ++i) {
        turns += bytes({255, 251, 0, 255, 252, 0});
    }
    for (int sent = 0; port.bytesToWrite() == 0 && sent < 100; ++sent) {
        server.send(turns);
        QVERIFY(QTest::qWaitFor([&] { return server.client->bytesToWrite() == 0; }, 10000));
    }
    server.send("!");
    QCOMPARE(readFromPort(port, 1), QByteArray("!")); // every turn was answered before it
    QVERIFY(port.bytesToWrite() > 0);

    qint64 reported = 0;
    qint64 queuedThen = -1;
    connect(&port, &QIODevice::bytesWritten, this, [&](qint64 count) {
        reported += count;
        queuedThen = port.bytesToWrite();
    });
    QCOMPARE(port.write("x"), qint64(1));
    server.client->setReadBufferSize(0);
    QVERIFY(server.waitFor("x"));
    QTRY_COMPARE(reported, qint64(1));
    QCOMPARE(queuedThen, qint64(0));
}

QTEST_GUILESS_MAIN(TestNetworkPort)
#include "tst_networkport.moc"
