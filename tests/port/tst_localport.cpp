/*
 * Sets up an obstacle to opening a port, then checks that LocalPort fails with the expected error,
 * the expected reason and one signal. The table names the obstacle and the test body builds it
 * around a pseudo-terminal or a path that does not exist. When the obstacle was another holder,
 * the same port is opened once more after the holder closes.
 */
#include "localport.h"

#include "ptydevice.h"

#include <QtTest>

#include <sys/stat.h>

// Why a local port does not open, as the view shows it.
class TestLocalPort : public QObject
{
    Q_OBJECT

private slots:
    // QSignalSpy keeps signal arguments as QVariants and needs the type registered for that.
    void initTestCase() { qRegisterMetaType<Port::Error>(); }
    void openFails_data();
    void openFails();
};

void TestLocalPort::openFails_data()
{
    QTest::addColumn<QString>("holding");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");

    // The holder's lock names a process that runs, as another program's would.
    QTest::addRow("held by another program") << "held" << int(Port::PermissionError)
                                             << "Another program holds the port";
    QTest::addRow("no such device") << "missing" << int(Port::NotFoundError)
                                    << QString::fromLocal8Bit(strerror(ENOENT));
    QTest::addRow("no permission") << "denied" << int(Port::PermissionError)
                                   << QString::fromLocal8Bit(strerror(EACCES));
}

void TestLocalPort::openFails()
{
    QFETCH(QString, holding);
    QFETCH(int, error);
    QFETCH(QString, reason);

    PtyDevice device;
    QVERIFY(device.isValid());
    // Declared outside the branch so that its hold lasts until the port has been tried.
    LocalPort holder;
    QString path = device.path();
    if (holding == QLatin1String("held")) {
        holder.setPortName(path);
        QVERIFY(holder.open(QIODevice::ReadWrite));
    } else if (holding == QLatin1String("missing")) {
        path = QStringLiteral("/dev/tarnwick-no-such-port");
    } else {
        if (::geteuid() == 0) {
            QSKIP("root may open any device");
        }
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);
    }

    LocalPort port;
    QSignalSpy failures(&port, &Port::errorOccurred);
    port.setPortName(path);
    QVERIFY(!port.open(QIODevice::ReadWrite));
    QCOMPARE(int(port.error()), error);
    QCOMPARE(port.errorString(), reason);
    // No event loop runs between open() and this count, so the signal has to come from within
    // open().
    QCOMPARE(failures.count(), 1);
    QVERIFY(!port.isOpen());
    if (holding == QLatin1String("held")) {
        holder.close();
        QVERIFY(port.open(QIODevice::ReadWrite));
    }
}

QTEST_GUILESS_MAIN(TestLocalPort)
#include "tst_localport.moc"
