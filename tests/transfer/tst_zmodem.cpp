/*
 * Sends and receives files between a ZmodemRunner and an lrzsz program on a test device, then
 * checks the files, the runner's messages and the device's exit code. The transfer tests attach
 * the runner to a TransferLine on the device's path and set spies on its signals before either
 * side starts, so that no signal is missed. The QTRY macros keep the event loop running until
 * finished arrives. One more test runs with an empty PATH and needs no device.
 */
#include "xmodemframe.h"
#include "zmodemrunner.h"

#include "lrzszdevice.h"
#include "transferline.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

// ZMODEM through lrzsz's own sz and rz, with lrzsz on the device's side too.
class TestZmodem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void transfer_data();
    void transfer();
    void keepsExistingFile();
    void cancel_data();
    void cancel();
    void notInstalled();
};

namespace {

// The size is also the seed, so a second call with the same size gives the same bytes, and the
// tests compare a received file with a fresh call.
QByteArray content(int size)
{
    // fillRange writes whole 32-bit words, so the buffer is rounded up to a multiple of four and
    // cut back afterwards: 1025 bytes are made as 1028.
    QByteArray bytes((size + 3) / 4 * 4, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    bytes.resize(size);
    // Every third byte one that ZMODEM escapes (CAN is its ZDLE), or 0xFF.
    for (int i = 0; i < size; i += 3) {
        // i / 3 counts the replaced positions, so the seven bytes take turns: index 18 gets the
        // last of them and index 21 the first again.
        bytes[i] = "\x18\x11\x13\xff\x0d\x10\x90"[(i / 3) % 7];
    }
    return bytes;
}

QStringList said(const QSignalSpy &messages)
{
    QStringList texts;
    for (const QList<QVariant> &arguments : messages) {
        texts << arguments.first().toString();
    }
    return texts;
}

} // namespace

void TestZmodem::initTestCase()
{
    // The spies keep signal arguments as QVariants, so Outcome has to be registered before a spy
    // records finished.
    qRegisterMetaType<Transfer::Outcome>();
    QVERIFY2(!ZmodemRunner::program(true).isEmpty() && !ZmodemRunner::program(false).isEmpty(),
             "lrzsz is not installed");
}

void TestZmodem::transfer_data()
{
    QTest::addColumn<bool>("sending");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("size");
    for (bool sending : {true, false}) {
        const char *way = sending ? "sending" : "receiving";
        for (int size : {0, 1, 70000}) {
            QTest::addRow("%s %d bytes", way, size) << sending << QStringList{"data.bin"} << size;
        }
        // The size is that of the first file. transfer() adds one for each further file, so this
        // batch is 1025 and 1026 bytes.
        QTest::addRow("%s a batch of names with spaces", way)
            << sending << QStringList{"first file.bin", "second file"} << 1025;
    }
}

void TestZmodem::transfer()
{
    QFETCH(bool, sending);
    QFETCH(QStringList, names);
    QFETCH(int, size);

    LrzszDevice device;
    QTemporaryDir mine;
    const QString from = sending ? mine.path() : device.folderPath();
    const QString to = sending ? device.folderPath() : mine.path();
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        writeFile(from + '/' + names.at(i), content(size + i));
        paths << from + '/' + names.at(i);
    }
    TransferLine line(device.path());
    // A sending runner is given the files, a receiving one the folder to put them in.
    ZmodemRunner runner(sending, sending ? paths : QStringList{mine.path()});
    line.attach(&runner);
    QSignalSpy finished(&runner, &Transfer::finished);
    QSignalSpy messages(&runner, &Transfer::message);
    QSignalSpy progress(&runner, &Transfer::progressed);
    QVERIFY(device.start(sending ? "rz" : "sz", sending ? QStringList{"-b"}
                                                        : QStringList{"-b"} + names));
    QVERIFY2(runner.start(), qPrintable(runner.errorString()));

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QVERIFY2(finished.first().first().value<Transfer::Outcome>() == Transfer::Done,
             qPrintable(said(messages).join('\n') + '\n' + device.errors()));
    QVERIFY(device.waitForExit());
    QCOMPARE(device.exitCode(), 0);
    QStringList expected;
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(readFile(to + '/' + names.at(i)), content(size + i));
        expected << QStringLiteral("%1 %2 with ZMODEM: %3 bytes")
                        .arg(sending ? "Sent" : "Received", names.at(i),
                             QLocale().toString(size + i));
    }
    QCOMPARE(said(messages), expected);
    // An empty file need not report progress. The last report counts the last file alone, not the
    // batch: 1025 + 2 - 1 = 1026, where the sum would be 2051.
    if (size > 0) {
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(size + names.size() - 1));
    }
}

// rz is never let overwrite: a name that is taken gets a number.
void TestZmodem::keepsExistingFile()
{
    LrzszDevice device;
    writeFile(device.filePath("data.bin"), content(70000));
    QTemporaryDir mine;
    writeFile(mine.filePath("data.bin"), "what was there");
    TransferLine line(device.path());
    ZmodemRunner runner(false, {mine.path()});
    line.attach(&runner);
    QSignalSpy finished(&runner, &Transfer::finished);
    QSignalSpy messages(&runner, &Transfer::message);
    // Even when the sender asks for the file to be replaced.
    QVERIFY(device.start("sz", {"-b", "--overwrite", "data.bin"}));
    QVERIFY(runner.start());

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    // The old file keeps its content, and the new one goes under the same name with .0 added.
    QCOMPARE(readFile(mine.filePath("data.bin")), QByteArray("what was there"));
    QCOMPARE(readFile(mine.filePath("data.bin.0")), content(70000));
    QCOMPARE(said(messages), QStringList{"Received data.bin.0 with ZMODEM: 70,000 bytes"});
}

void TestZmodem::cancel_data()
{
    QTest::addColumn<bool>("sending");
    QTest::addColumn<bool>("byDevice");
    QTest::addRow("sending, cancelled by the user") << true << false;
    QTest::addRow("receiving, cancelled by the user") << false << false;
    QTest::addRow("sending, cancelled by the device") << true << true;
    QTest::addRow("receiving, cancelled by the device") << false << true;
}

void TestZmodem::cancel()
{
    QFETCH(bool, sending);
    QFETCH(bool, byDevice);

    LrzszDevice device;
    QTemporaryDir mine;
    const QString path = (sending ? mine.path() : device.folderPath()) + "/big.bin";
    // The file has to be big enough for the transfer to be still under way once the first bytes
    // are counted.
    writeFile(path, content(8 * 1024 * 1024));
    TransferLine line(device.path());
    ZmodemRunner runner(sending, {sending ? path : mine.path()});
    line.attach(&runner);
    QSignalSpy finished(&runner, &Transfer::finished);
    QSignalSpy messages(&runner, &Transfer::message);
    QVERIFY(device.start(sending ? "rz" : "sz", sending ? QStringList{"-b"}
                                                        : QStringList{"-b", "big.bin"}));
    QVERIFY(runner.start());
    QTRY_VERIFY_WITH_TIMEOUT(runner.fileDone() > 0, 20000);
    if (byDevice) {
        device.interrupt();
    } else {
        runner.cancel();
    }

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    const auto outcome = finished.first().first().value<Transfer::Outcome>();
    QCOMPARE(outcome, byDevice ? Transfer::CancelledByDevice : Transfer::Cancelled);
    const QString text = said(messages).join('\n');
    if (byDevice) {
        QCOMPARE(text, QStringLiteral("ZMODEM cancelled by the device"));
    } else {
        // How much was done by then varies from run to run, so only the beginning is compared.
        QVERIFY2(text.startsWith(sending ? "Sending big.bin with ZMODEM cancelled after "
                                         : "Receiving big.bin with ZMODEM cancelled after "),
                 qPrintable(text));
        // The device may read the line later than the runner finishes, so this waits for eight CAN
        // bytes in a row.
        QTRY_VERIFY(device.received().contains(QByteArray(8, Xmodem::CAN)));
    }
    QVERIFY(device.waitForExit());
    QVERIFY(device.exitCode() != 0);
    if (!sending) {
        // A cancelled receive must leave nothing behind. Hidden files are listed too, so a partial
        // file under a dotted name would show.
        QCOMPARE(QDir(mine.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

// Without lrzsz on the PATH, the runner says which package to install.
void TestZmodem::notInstalled()
{
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(empty.path()));
    ZmodemRunner runner(false, {empty.path()});
    const bool started = runner.start();
    // PATH belongs to the whole process, so it is put back before the first check: a failing
    // QVERIFY returns at once and would skip this line.
    qputenv("PATH", path);
    QVERIFY(!started);
    QCOMPARE(runner.errorString(), QStringLiteral("rz is not installed (package lrzsz)"));
    QVERIFY(!runner.isRunning());
}

QTEST_GUILESS_MAIN(TestZmodem)
#include "tst_zmodem.moc"
