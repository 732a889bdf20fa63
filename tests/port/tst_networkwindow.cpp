#include "mainwindow.h"

#include "portwindow.h"
#include "ptydevice.h"
#include "ser2netserver.h"
#include "testenv.h"

#include <QLabel>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

// The window on a port served by a real ser2net, driven as a user does.
class TestNetworkWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { env.reset(new TestEnvironment); }
    void init() { env->reset(); }
    void telnetPort();
    void rawPortHasNoLineControl();
    void reconnectsAfterServerRestart();
    void openFails_data();
    void openFails();
    void cancelWhileOpening();

private:
    QScopedPointer<TestEnvironment> env;
};

speed_t outputSpeed(const PtyDevice &device)
{
    const termios attributes = device.attributes();
    return cfgetospeed(&attributes);
}

// Bytes both ways, the rate sent to the server, and the address kept in the COM list for
// the next start.
void TestNetworkWindow::telnetPort()
{
    PtyDevice device;
    Ser2netServer server(device.path(), Ser2netServer::Rfc2217);
    QVERIFY(server.start());
    {
        PortWindow w;
        click(w.widget<QAbstractButton>("rbAscii"));
        w.openOn(server.address());
        QTRY_VERIFY_WITH_TIMEOUT(w.messagesFrom(0).contains("Port open ok"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(outputSpeed(device), speed_t(B115200), 10000);
        w.send(QStringLiteral("AT"));
        QCOMPARE(device.readAtLeast(2, 10000), QByteArray("AT"));
        QVERIFY(device.write("OK\xff\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(w.paragraphs().join('\n').contains("OK"), 10000);

        w.type("cbBaud", QStringLiteral("57600"));
        QTest::keyClick(w.widget<QComboBox>("cbBaud"), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(outputSpeed(device), speed_t(B57600), 10000);
        w.clickOpen();
        QTRY_VERIFY(w.messagesFrom(0).contains("Port closed"));
    }
    PortWindow again;
    auto *ports = again.widget<QComboBox>("cbPort");
    QVERIFY(ports->findText(server.address()) >= 0);
}

void TestNetworkWindow::rawPortHasNoLineControl()
{
    PtyDevice device;
    Ser2netServer server(device.path(), Ser2netServer::Raw);
    QVERIFY(server.start());
    PortWindow w;
    w.openOn(server.address());
    QTRY_VERIFY_WITH_TIMEOUT(w.messagesFrom(0).contains("Port open ok"), 10000);
    const QString why = QStringLiteral("A raw TCP port has no line control");
    for (const char *name : {"actionLineSettings", "actionDtr", "actionRts", "actionBreak"}) {
        QVERIFY2(!w.action(name)->isEnabled(), name);
        QCOMPARE(w.action(name)->toolTip(), why);
    }
    auto *cts = w.widget<QLabel>("lblCts");
    QVERIFY(!cts->isEnabled());
    QCOMPARE(cts->toolTip(), why);
    w.send(QStringLiteral("raw"));
    QCOMPARE(device.readAtLeast(3, 10000), QByteArray("raw"));

    w.clickOpen();
    QTRY_VERIFY(w.action("actionLineSettings")->isEnabled());
    QVERIFY(w.action("actionDtr")->isEnabled());
    QVERIFY(w.action("actionDtr")->toolTip() != why);
}

// The server goes and comes back: the view says so once, waits, tries again at growing
// intervals and gives the line its settings again.
void TestNetworkWindow::reconnectsAfterServerRestart()
{
    PtyDevice device;
    Ser2netServer server(device.path(), Ser2netServer::Rfc2217);
    QVERIFY(server.start());
    PortWindow w;
    w.openOn(server.address());
    QTRY_VERIFY_WITH_TIMEOUT(w.messagesFrom(0).contains("Port open ok"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(outputSpeed(device), speed_t(B115200), 10000);

    server.kill();
    QTRY_VERIFY_WITH_TIMEOUT(w.messagesFrom(0).contains(
                                 "Waiting for " + server.address() + "…"), 10000);
    QVERIFY(w.messagesFrom(0).contains("Connection closed by the server"));
    auto *timer = w.window->findChild<QTimer *>(QStringLiteral("reconnectTimer"));
    QVERIFY(timer);
    QTRY_VERIFY_WITH_TIMEOUT(timer->interval() >= 4000, 15000);
    QVERIFY(w.lastMessage().startsWith("Still waiting for " + server.address()));

    // ser2net opens the device at its own 9600 baud; the program sets its rate again.
    QVERIFY(server.start());
    QTRY_COMPARE_WITH_TIMEOUT(w.messagesFrom(0).count("Port open ok"), 2, 40000);
    QTRY_COMPARE_WITH_TIMEOUT(outputSpeed(device), speed_t(B115200), 10000);
    w.send(QStringLiteral("back"));
    QCOMPARE(device.readAtLeast(4, 10000), QByteArray("back"));
}

void TestNetworkWindow::openFails_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QString refused = QStringLiteral("rfc2217://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    QTest::addRow("refused") << refused << "Connection refused";
    QTest::addRow("unknown host") << "rfc2217://no-such-host.invalid:7000" << "Host not found";
    QTest::addRow("scheme alone") << "rfc2217://"
                                  << "The address has no host and no port (HOST:PORT)";
    QTest::addRow("space") << "tcp://rack 1:7000" << "The address contains a space";
}

void TestNetworkWindow::openFails()
{
    QFETCH(QString, address);
    QFETCH(QString, reason);
    PortWindow w;
    w.openOn(address);
    QTRY_VERIFY_WITH_TIMEOUT(w.messagesFrom(0).contains("Port open fail"), 15000);
    QCOMPARE(w.lastMessage(), reason);
    QVERIFY(!w.window->serialPort().isOpen());
}

// A click while the connection is being made gives up; the next click opens.
void TestNetworkWindow::cancelWhileOpening()
{
    PtyDevice device;
    Ser2netServer server(device.path(), Ser2netServer::Rfc2217);
    QVERIFY(server.start());
    PortWindow w;
    w.openOn(server.address());
    if (w.window->serialPort().isOpen()) {
        QSKIP("the connection was made before the click could come");
    }
    QVERIFY(w.window->serialPort().isOpening());
    QVERIFY(w.widget<QToolButton>("pbOpen")->toolTip().startsWith("Opening"));
    w.clickOpen();
    QCOMPARE(w.lastMessage(), QStringLiteral("Port open cancelled"));
    QVERIFY(!w.window->serialPort().isOpening());
    w.clickOpen();
    QTRY_VERIFY_WITH_TIMEOUT(w.window->serialPort().isOpen(), 10000);
    QCOMPARE(w.messagesFrom(0).count("Port open ok"), 1);
}

QTEST_MAIN(TestNetworkWindow)
#include "tst_networkwindow.moc"
