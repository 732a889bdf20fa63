#include "portwatcher.h"
#include "serialcombo.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The port list follows devices that come and go: a watcher on a device folder (here a
// temporary one) and a selector fed by a stand-in for the system's list.
class TestPortWatcher : public QObject
{
    Q_OBJECT

private slots:
    void watchesFolder();
    void follows_data();
    void follows();
    void listFollowsFolder();
};

void TestPortWatcher::watchesFolder()
{
    QTemporaryDir devices;
    PortWatcher watcher;
    QSignalSpy changed(&watcher, &PortWatcher::portsChanged);
    watcher.watch(devices.path());

    QFile(devices.filePath("ttyUSB0")).open(QIODevice::WriteOnly);
    QTRY_COMPARE(changed.count(), 1);
    QFile::remove(devices.filePath("ttyUSB0"));
    QTRY_COMPARE(changed.count(), 2);

    // A flapping adapter: hundreds of events give one look at the ports, not hundreds.
    for (int i = 0; i < 300; ++i) {
        const QString node = devices.filePath(QStringLiteral("ttyACM%1").arg(i % 3));
        QFile(node).open(QIODevice::WriteOnly);
        QFile::remove(node);
    }
    QTRY_COMPARE(changed.count(), 3);
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
    }
    QCOMPARE(changed.count(), 3);
}

void TestPortWatcher::follows_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("typed"); // empty: the first item stays chosen
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("shown");

    const QStringList two{"ttyS0 - serial", "ttyUSB0 - FT232R"};
    QTest::newRow("chosen port stays chosen")
        << two << "ttyUSB0 - FT232R" << QStringList{"ttyACM0 - board", "ttyUSB0 - FT232R"}
        << "ttyUSB0 - FT232R";
    QTest::newRow("chosen port unplugged stays in the line")
        << two << "ttyUSB0 - FT232R" << QStringList{"ttyS0 - serial"} << "ttyUSB0 - FT232R";
    QTest::newRow("chosen port back with a new description")
        << QStringList{"ttyS0 - serial"} << "ttyUSB0 - FT232R"
        << QStringList{"ttyS0 - serial", "ttyUSB0 - other"} << "ttyUSB0 - other";
    QTest::newRow("typed path kept") << two << "/dev/pts/7" << QStringList{"ttyS0 - serial"}
                                     << "/dev/pts/7";
    QTest::newRow("first port of an empty list")
        << QStringList{} << "" << QStringList{"ttyUSB0 - FT232R"} << "ttyUSB0 - FT232R";
}

void TestPortWatcher::follows()
{
    QFETCH(QStringList, before);
    QFETCH(QString, typed);
    QFETCH(QStringList, after);
    QFETCH(QString, shown);

    QStringList system = before;
    SerialCombo combo;
    combo.setLister([&system] { return system; });
    combo.refresh();
    if (!typed.isEmpty()) {
        combo.setFocus();
        combo.clearEditText();
        QTest::keyClicks(&combo, typed);
    }
    // The cursor stays where the user left it in a typed path.
    combo.lineEdit()->setCursorPosition(2);
    system = after;
    combo.followPorts();
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) {
        items << combo.itemText(i);
    }
    QCOMPARE(items, after);
    QCOMPARE(combo.currentText(), shown);
    if (combo.currentIndex() < 0) {
        QCOMPARE(combo.lineEdit()->cursorPosition(), 2);
    }
}

// Watcher and selector wired as in the window: a node that comes and goes in the folder
// comes and goes in the list, and the chosen port's name stays in the line.
void TestPortWatcher::listFollowsFolder()
{
    QTemporaryDir devices;
    SerialCombo combo;
    combo.setLister([&devices] {
        QStringList items;
        for (const QString &name : QDir(devices.path()).entryList(QDir::Files)) {
            items << name + QStringLiteral(" - ");
        }
        return items;
    });
    combo.refresh();
    QCOMPARE(combo.count(), 0);
    PortWatcher watcher;
    connect(&watcher, &PortWatcher::portsChanged, &combo, &SerialCombo::followPorts);
    watcher.watch(devices.path());
    QFile(devices.filePath("ttyUSB0")).open(QIODevice::WriteOnly);
    QTRY_COMPARE(combo.currentText(), QStringLiteral("ttyUSB0 - "));
    QFile::remove(devices.filePath("ttyUSB0"));
    QTRY_COMPARE(combo.count(), 0);
    QCOMPARE(combo.portWord(), QStringLiteral("ttyUSB0"));
}

QTEST_MAIN(TestPortWatcher)
#include "tst_portwatcher.moc"
