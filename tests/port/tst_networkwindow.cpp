#include "mainwindow.h"

#include "badaddresses.h"
#include "fulllistener.h"
#include "portwindow.h"
#include "ptydevice.h"
#include "ser2netserver.h"
#include "serialcombo.h"
#include "testenv.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
    void firstOpenRetried();
    void addressesShared();
    void lineAsConfirmed_data();
    void lineAsConfirmed();
    void cancelWhileOpening();
    void slowConnect_data();
    void slowConnect();
    void serverFlood();

private:
    QScopedPointer<TestEnvironment> env;
};

namespace {

// A server in a process of its own that sends `block` `times` over, as fast as the
// connection takes it, and then closes.
class FloodServer
{
public:
    FloodServer(const QByteArray &block, int times)
    {
        const int listener = listenOnLoopback(1, &tcpPort);
        if (listener < 0) {
            return;
        }
        child = ::fork();
        if (child == 0) {
            // Nothing but system calls here: the parent's other threads did not come along.
            const int peer = ::accept(listener, nullptr, nullptr);
            for (int i = 0; peer >= 0 && i < times; ++i) {
                for (qsizetype done = 0; done < block.size();) {
                    const ssize_t n = ::write(peer, block.constData() + done,
                                              size_t(block.size() - done));
                    if (n < 0 && errno != EINTR) {
                        ::_exit(1);
                    }
                    done += qMax<ssize_t>(n, 0);
                }
            }
            ::_exit(0);
        }
        ::close(listener);
    }

    ~FloodServer()
    {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

    bool isValid() const { return child > 0; }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(tcpPort); }

private:
    pid_t child = -1;
    quint16 tcpPort = 0;
};

// A figure of the process's memory in bytes: "VmRSS" now, "VmHWM" the most since
// resetPeakMemory().
qint64 memory(const QByteArray &figure)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(figure + ':')) {
            return line.mid(figure.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return 0;
}

void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

} // namespace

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
        QTRY_COMPARE_WITH_TIMEOUT(device.outputSpeed(), speed_t(B115200), 10000);
        w.send(QStringLiteral("AT"));
        QCOMPARE(device.readAtLeast(2, 10000), QByteArray("AT"));
        QVERIFY(device.write("OK\xff\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(w.paragraphs().join('\n').contains("OK"), 10000);

        w.type("cbBaud", QStringLiteral("57600"));
        QTest::keyClick(w.widget<QComboBox>("cbBaud"), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(device.outputSpeed(), speed_t(B57600), 10000);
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
    QTRY_COMPARE_WITH_TIMEOUT(device.outputSpeed(), speed_t(B115200), 10000);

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
    QTRY_COMPARE_WITH_TIMEOUT(device.outputSpeed(), speed_t(B115200), 10000);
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
    // A server that never answers: given up after 10 s.
    QTest::addRow("no answer") << "%silent" << "Timed out";
    for (const BadAddress &bad : badAddresses()) {
        QTest::addRow("%s", bad.row) << bad.address << bad.reason;
    }
}

void TestNetworkWindow::openFails()
{
    QFETCH(QString, address);
    QFETCH(QString, reason);
    FullListener silent;
    QVERIFY(silent.isValid());
    address.replace(QStringLiteral("%silent"), silent.address());
    PortWindow w;
    // Reconnecting would wait for the server after telling why.
    w.action("actionReconnect")->trigger();
    QVERIFY(!w.action("actionReconnect")->isChecked());
    w.openOn(address);
    QTRY_VERIFY_WITH_TIMEOUT(w.messagesFrom(0).contains("Port open fail"), 60000);
    QCOMPARE(w.lastMessage(), reason);
    QVERIFY(!w.window->serialPort().isOpen());
}

// With Reconnect Automatically on, a server that refuses the first open is tried again as
// one that went away, and the port opens once it is up.
void TestNetworkWindow::firstOpenRetried()
{
    PtyDevice device;
    Ser2netServer server(device.path(), Ser2netServer::Rfc2217);
    PortWindow w;
    QVERIFY(w.action("actionReconnect")->isChecked());
    w.openOn(server.address());
    QTRY_VERIFY_WITH_TIMEOUT(w.messagesFrom(0).contains("Waiting for " + server.address() + "…"),
                             10000);
    QCOMPARE(w.messagesFrom(0).mid(0, 3),
             QStringList({"Connecting to 127.0.0.1:" + QString::number(server.port()) + "…",
                          "Port open fail", "Connection refused"}));
    QVERIFY(server.start());
    QTRY_VERIFY_WITH_TIMEOUT(w.window->serialPort().isOpen(), 20000);
    QCOMPARE(w.messagesFrom(0).count("Port open ok"), 1);
    w.send(QStringLiteral("up"));
    QCOMPARE(device.readAtLeast(2, 10000), QByteArray("up"));
}

// An address opened in one window is in the port list of every other at once, and the list
// is wide enough to show it whole.
void TestNetworkWindow::addressesShared()
{
    PtyDevice device;
    Ser2netServer server(device.path(), Ser2netServer::Rfc2217);
    QVERIFY(server.start());
    PortWindow a;
    PortWindow b;
    a.openOn(server.address());
    QTRY_VERIFY_WITH_TIMEOUT(a.window->serialPort().isOpen(), 10000);
    auto *ports = b.widget<SerialCombo>("cbPort");
    QVERIFY(ports->findText(server.address()) >= 0);
    ports->showPopup();
    QTRY_VERIFY(ports->view()->isVisible());
    QVERIFY(ports->view()->viewport()->width()
            >= ports->view()->fontMetrics().horizontalAdvance(server.address()));
    ports->hidePopup();
}

void TestNetworkWindow::lineAsConfirmed_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("shown"); // empty: no line settings shown
    QTest::addColumn<QString>("notice");
    QTest::addRow("rfc2217") << "rfc2217" << "115200 8N1" << "";
    QTest::addRow("raw tcp") << "tcp" << "" << "";
    QTest::addRow("silent") << "silent" << "line not confirmed"
                            << "Line settings not applied: the server does not offer line control";
}

// The status bar shows what the server confirmed, not what was asked for, and the view
// every notice of a setting the server did not take.
void TestNetworkWindow::lineAsConfirmed()
{
    QFETCH(QString, server);
    QFETCH(QString, shown);
    QFETCH(QString, notice);
    PtyDevice device;
    Ser2netServer ser2net(device.path(),
                          server == "tcp" ? Ser2netServer::Raw : Ser2netServer::Rfc2217);
    QTcpServer silent;
    QString address = ser2net.address();
    if (server == "silent") {
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        address = "rfc2217://127.0.0.1:" + QString::number(silent.serverPort());
    } else {
        QVERIFY(ser2net.start());
    }
    PortWindow w;
    auto *field = w.widget<QLabel>("lblLineSettings");
    w.openOn(address);
    QTRY_VERIFY_WITH_TIMEOUT(w.window->serialPort().isOpen(), 10000);
    if (shown.isEmpty()) {
        QVERIFY(!field->isVisible());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(field->text(), shown, 10000);
    }
    if (!notice.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(w.messagesFrom(0).contains(notice), 10000);
        QCOMPARE(field->text(), shown);
    }
    w.clickOpen();
    QTRY_VERIFY(!w.window->serialPort().isOpen());
    QVERIFY(field->isVisible());
    QCOMPARE(field->text(), QStringLiteral("115200 8N1"));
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

void TestNetworkWindow::slowConnect_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addRow("cancelled") << true;
    QTest::addRow("waited for") << false;
}

// A server slow to answer: the window goes on working while the open button shows the port
// opening. A click on it gives up, and nothing is left trying to connect; left alone, the
// port opens once the server takes the connection.
void TestNetworkWindow::slowConnect()
{
    QFETCH(bool, cancel);
    FullListener server;
    QVERIFY(server.isValid());
    PortWindow w;
    w.openOn(server.address());
    QVERIFY(w.window->serialPort().isOpening());
    QVERIFY(server.isBeingConnectedTo());
    auto *open = w.widget<QToolButton>("pbOpen");
    QCOMPARE(open->toolTip(), "Opening " + server.address() + "… click to cancel");
    const QString connecting = "Connecting to " + server.address().section("://", 1) + "…";
    QCOMPARE(w.messagesFrom(0), QStringList({connecting}));

    // Typing into the send line and opening a menu work as ever.
    w.type("cbSend", QStringLiteral("typed meanwhile"));
    QCOMPARE(w.widget<QComboBox>("cbSend")->currentText(), QStringLiteral("typed meanwhile"));
    QMenuBar *bar = w.window->menuBar();
    QAction *file = bar->actions().value(0);
    QVERIFY(file && file->menu());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
    QTRY_VERIFY(file->menu()->isVisible());
    QTest::keyClick(file->menu(), Qt::Key_Escape);
    QTRY_VERIFY(!file->menu()->isVisible());
    QVERIFY2(w.window->serialPort().isOpening(), "the server answered too soon");

    if (cancel) {
        w.clickOpen();
        QCOMPARE(w.lastMessage(), QStringLiteral("Port open cancelled"));
        QVERIFY(!w.window->serialPort().isOpening());
        QVERIFY(!w.window->serialPort().isOpen());
        QCOMPARE(open->toolTip(), QStringLiteral("Open/close port"));
        QVERIFY(!server.isBeingConnectedTo());
        server.makeRoom();
        QVERIFY(!server.isBeingConnectedTo());
        QVERIFY(!w.messagesFrom(0).contains("Port open ok"));
        return;
    }
    server.makeRoom(); // the next SYN the client sends gets through
    QTRY_VERIFY_WITH_TIMEOUT(w.window->serialPort().isOpen(), 30000);
    QCOMPARE(w.messagesFrom(0), QStringList({connecting, "Port open ok"}));
    QCOMPARE(open->toolTip(), QStringLiteral("Open/close port"));
}

// A server that sends 100 MB as fast as it can: the window keeps up as with a flood from a
// local port. Every byte reaches the log file, the view keeps no more paragraphs than its
// limit, and the user's clicks are answered meanwhile.
void TestNetworkWindow::serverFlood()
{
    const int megabytes = 100;
    // 16,384 numbered lines of 64 bytes: one MiB, sent over and over.
    QByteArray block;
    for (int i = 0; block.size() < (1 << 20); ++i) {
        block += "flood line " + QByteArray::number(i).rightJustified(6, '0') + ' '
            + QByteArray(45, 'x') + '\n';
    }
    QCOMPARE(block.size(), 1 << 20);
    const qint64 total = qint64(block.size()) * megabytes;
    FloodServer server(block, megabytes);
    QVERIFY(server.isValid());

    PortWindow w;
    click(w.widget<QAbstractButton>("rbAscii"));
    w.action("actionReconnect")->trigger();
    QVERIFY(!w.action("actionReconnect")->isChecked());
    const int limit = 10000;
    whenDialogShows([limit](QWidget *dialog) {
        auto *spin = dialog->findChild<QSpinBox *>();
        QVERIFY(spin);
        spin->selectAll();
        QTest::keyClicks(spin, QString::number(limit));
        QTest::keyClick(spin, Qt::Key_Return);
    });
    w.action("actionScrollback")->trigger();
    const QString logPath = env->path() + QStringLiteral("/flood.log");
    answerNextFileDialog(logPath);
    w.action("actionLogToFile")->trigger();
    QVERIFY(w.action("actionLogToFile")->isChecked());

    w.openOn(server.address());
    QTRY_VERIFY_WITH_TIMEOUT(w.messagesFrom(0).contains("Port open ok"), 10000);
    // A click on Pause is answered while the flood goes on: bytes come after it and are held.
    auto *pause = w.widget<QToolButton>("pbPause");
    auto *held = w.widget<QLabel>("lblPaused");
    click(pause);
    QVERIFY(held->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(held->text() != QStringLiteral("Paused: 0 bytes held"), 60000);
    click(pause);
    QVERIFY(!held->isVisible());
    // What came while paused was kept, as it must be; from here on nothing is.
    resetPeakMemory();
    const qint64 memoryBefore = memory("VmRSS");

    QTRY_VERIFY_WITH_TIMEOUT(w.messagesFrom(0).contains("Connection closed by the server"),
                             240000);
    QVERIFY(!w.window->serialPort().isOpen());
    w.action("actionLogToFile")->trigger();
    QCOMPARE(w.lastMessage(),
             QStringLiteral("Logging stopped: %1 bytes").arg(QLocale().toString(total)));
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.size(), total);
    for (int i = 0; i < megabytes; ++i) {
        QVERIFY2(log.read(block.size()) == block, qPrintable(QString::number(i)));
    }

    // The view ends with the last line, after the lines before it in order, and holds no more
    // than its limit (and the messages after it) once its last frame is in.
    QTRY_VERIFY2(w.paragraphs().size() <= limit + 10,
                 qPrintable(QString::number(w.paragraphs().size())));
    const QStringList shown = w.paragraphs();
    const int last = shown.lastIndexOf(QRegularExpression(QStringLiteral("^flood line .*")));
    QVERIFY(last > 1000);
    for (int i = 0; i < 1000; ++i) {
        QCOMPARE(shown.at(last - i).left(17),
                 QStringLiteral("flood line %1").arg(16383 - i, 6, 10, QLatin1Char('0')));
    }
#if !defined(__SANITIZE_ADDRESS__) // which keeps freed memory aside for a while
    // The flood went through, it was not kept: far less memory than its size was taken.
    const qint64 grown = memory("VmHWM") - memoryBefore;
    QVERIFY2(grown < total / 2, qPrintable(QString::number(grown / 1024 / 1024) + " MB"));
#endif
}

QTEST_MAIN(TestNetworkWindow)
#include "tst_networkwindow.moc"
