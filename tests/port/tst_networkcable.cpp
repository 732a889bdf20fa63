#include "mainwindow.h"

#include "portwindow.h"
#include "privatenetwork.h"
#include "ptydevice.h"
#include "ser2netserver.h"
#include "testenv.h"

#include <QApplication>
#include <QtTest>

// The cable to the server pulled while a port is open: no FIN, no RST, the server's machine
// just stops answering. A server in the same process cannot play that (the kernel would still
// answer for it), so the whole test runs in a network of its own where every packet is
// dropped for real, and the real server, ser2net, runs in there with it.
class TestNetworkCable : public QObject
{
    Q_OBJECT

public:
    explicit TestNetworkCable(const QString &noNetwork)
        : noNetwork(noNetwork)
    {
    }

private slots:
    void initTestCase();
    void init() { env->reset(); }
    void cleanup();
    void cablePulled_data();
    void cablePulled();

private:
    QString noNetwork;
    QScopedPointer<TestEnvironment> env;
};

void TestNetworkCable::initTestCase()
{
    if (!noNetwork.isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("cannot pull a cable here, ") + noNetwork));
    }
    // Pulled and plugged in once, so that a machine without the tools skips here instead of
    // failing below.
    const QString cannot = PrivateNetwork::pullCable();
    if (!cannot.isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("cannot pull a cable here: ") + cannot));
    }
    QCOMPARE(PrivateNetwork::plugCableIn(), QString());
    env.reset(new TestEnvironment);
}

void TestNetworkCable::cleanup()
{
    (void)PrivateNetwork::plugCableIn(); // a failed test may have left it pulled
}

void TestNetworkCable::cablePulled_data()
{
    QTest::addColumn<bool>("writing");
    // Nothing to send: TCP keep-alive finds out. Something sent: the write is never
    // acknowledged and gives up.
    QTest::addRow("idle line") << false;
    QTest::addRow("line written to") << true;
}

// The view says once that the connection is gone, waits for the server, and the port comes
// back with its rate when the cable is plugged in again.
void TestNetworkCable::cablePulled()
{
    QFETCH(bool, writing);
    PtyDevice device;
    Ser2netServer server(device.path(), Ser2netServer::Rfc2217);
    QVERIFY(server.start());
    PortWindow w;
    QVERIFY(w.action("actionReconnect")->isChecked());
    w.openOn(server.address());
    QTRY_VERIFY_WITH_TIMEOUT(w.messagesFrom(0).contains("Port open ok"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(device.outputSpeed(), speed_t(B115200), 10000);
    w.send(QStringLiteral("before"));
    QCOMPARE(device.readAtLeast(6, 10000), QByteArray("before"));

    QCOMPARE(PrivateNetwork::pullCable(), QString());
    if (writing) {
        w.send(QStringLiteral("lost"));
    }
    const QString waiting = QStringLiteral("Waiting for ") + server.address() + "…";
    // About 30 s; the system's own limits would take a quarter of an hour with data unsent,
    // and two hours without.
    const bool noticed =
        QTest::qWaitFor([&] { return w.messagesFrom(0).contains(waiting); }, 120000);
    const QStringList told = w.messagesFrom(0);
    QVERIFY2(noticed, qPrintable(told.join('\n')));
    const QString lost = QStringLiteral("Connection lost: Connection timed out");
    QCOMPARE(told.mid(told.size() - 3), QStringList({lost, "Port closed", waiting}));
    QCOMPARE(told.count(lost), 1);

    // Tries while the cable is out time out, said once.
    const QString retryFailed = QStringLiteral("Still waiting for ") + server.address()
        + QStringLiteral(": Timed out");
    QTRY_VERIFY_WITH_TIMEOUT(w.messagesFrom(0).contains(retryFailed), 60000);
    QCOMPARE(PrivateNetwork::plugCableIn(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(w.messagesFrom(0).count("Port open ok"), 2, 60000);
    QCOMPARE(w.messagesFrom(0).count(waiting), 1);
    QCOMPARE(w.messagesFrom(0).count(retryFailed), 1);
    QVERIFY(w.window->serialPort().isOpen());
    // ser2net opened the device again at its own rate; the program set its own again.
    QTRY_COMPARE_WITH_TIMEOUT(device.outputSpeed(), speed_t(B115200), 10000);
    w.send(QStringLiteral("back"));
    QVERIFY(device.readAtLeast(4, 10000).endsWith("back"));
}

// The network of its own must come before Qt starts any thread.
int main(int argc, char **argv)
{
    const QString noNetwork = PrivateNetwork::enter();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestNetworkCable test(noNetwork);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_networkcable.moc"
