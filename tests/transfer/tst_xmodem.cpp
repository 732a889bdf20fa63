/*
 * Tests the XMODEM and YMODEM engines at three depths: whole transfers against lrzsz, a sender fed
 * by hand, and the frame parser and the file name filter alone. In a whole transfer the files are
 * written first, the engine is attached to a TransferLine and started, and only then does the
 * device's program start, so the engine is ready for its first byte. Damage and silence are set on
 * the device before that too. A Watch records the engine's signals, and the outcome, the messages,
 * the retries and the files left on disk are checked afterwards. File contents depend only on size
 * and seed, so a test computes them again instead of keeping them.
 */
#include "xmodemframe.h"
#include "xmodemreceiver.h"
#include "xmodemsender.h"
#include "ymodemheader.h"

#include "lrzszdevice.h"
#include "transferline.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using Protocol = Transfer::Protocol;

// XMODEM and YMODEM both ways against lrzsz, which plays the device on a pseudo-terminal; the
// engines run on the program's own port on the other side, as in the window.
class TestXmodem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void send_data();
    void send();
    void receive_data();
    void receive();
    void cancelledByDevice_data();
    void cancelledByDevice();
    void cancelAfterAnAnswer_data();
    void cancelAfterAnAnswer();
    void cancel_data();
    void cancel();
    void noAnswer_data();
    void noAnswer();
    void existingFile_data();
    void existingFile();
    void safeFileName_data();
    void safeFileName();
    void parser_data();
    void parser();
};

namespace {

// What a transfer said and how it ended.
struct Watch
{
    // The spies record from here on, so a Watch has to exist before the signals it is asked about
    // are emitted.
    explicit Watch(Transfer *transfer)
        : finished(transfer, &Transfer::finished)
        , messages(transfer, &Transfer::message)
    {
    }

    bool waitForEnd(int timeoutMs = 60000)
    {
        // QSignalSpy::wait() returns only for a new signal. Without the first test, a transfer
        // that had already ended would keep it waiting for the whole timeout.
        return !finished.isEmpty() || finished.wait(timeoutMs);
    }
    Transfer::Outcome outcome() const
    {
        // Valid only once waitForEnd() has returned true: the list is empty before that, and
        // first() needs an entry.
        return finished.first().first().value<Transfer::Outcome>();
    }
    QStringList said() const
    {
        QStringList texts;
        // A spy holds one argument list for each signal, and the text is its first argument.
        for (const QList<QVariant> &arguments : messages) {
            texts << arguments.first().toString();
        }
        return texts;
    }

    QSignalSpy finished;
    QSignalSpy messages;
};

// Runs `transfer` on the device's line against lrzsz's `command` until both have ended well;
// `said` gets what the transfer said.
void runWell(Transfer *transfer, LrzszDevice *device, const QStringList &command,
             QStringList *said)
{
    // The line lasts for this call only, while the transfer and the device belong to the caller. A
    // check that fails here leaves just this function and leaves `said` as it was, so callers look
    // at currentTestFailed() next.
    TransferLine line(device->path());
    QVERIFY(line.isOpen());
    line.attach(transfer);
    Watch watch(transfer);
    QVERIFY2(transfer->start(), qPrintable(transfer->errorString()));
    QVERIFY(device->start(command.first(), command.mid(1)));
    QVERIFY(watch.waitForEnd());
    // On failure the report joins the engine's messages with the device's errors, as either side
    // may know the reason.
    QVERIFY2(watch.outcome() == Transfer::Done,
             qPrintable(watch.said().join('\n') + '\n' + device->errors()));
    QVERIFY(device->waitForExit());
    // The engine's word is not enough: lrzsz must also think that the transfer went well.
    QCOMPARE(device->exitCode(), 0);
    *said = watch.said();
}

// The bytes a protocol must pass untouched (CAN, SUB, 0xFF, XON, XOFF, CR, LF, NUL) among
// random ones; the file ends with a SUB, which only a size can tell from padding.
QByteArray content(int size, quint32 seed = 1)
{
    static const char special[] = {0x18, 0x1a, char(0xff), 0x11, 0x13, 0x0d, 0x0a, 0x00};
    QByteArray bytes(size, Qt::Uninitialized);
    // The size is part of the seed, so files of one batch differ: 1025 with seed 0 gives 1025, and
    // 1026 with seed 1 gives 1027.
    QRandomGenerator generator(seed + quint32(size));
    for (int i = 0; i < size; ++i) {
        // Every third byte is a special one, and the table repeats after 24 bytes: byte 0 is CAN,
        // byte 3 is SUB, byte 21 is NUL and byte 24 is CAN again.
        bytes[i] = i % 3 == 0 ? special[(i / 3) % sizeof special] : char(generator.bounded(256));
    }
    // An empty file has no last byte; without this test the index would be -1.
    if (size > 0) {
        bytes[size - 1] = Xmodem::SUB;
    }
    return bytes;
}

// XMODEM has no size: the last block's padding stays.
QByteArray padded(const QByteArray &bytes)
{
    // Rounds up to whole short blocks: 1,025 bytes need (1025 + 127) / 128 = 9 blocks, or 1,152
    // bytes, and 0 bytes need none. XMODEM-1K is held to the same size, so its tail has to travel
    // in short blocks: one of 1,024 and one of 128, not two of 1,024.
    const int blocks = (bytes.size() + Xmodem::ShortBlock - 1) / Xmodem::ShortBlock;
    return bytes.leftJustified(blocks * Xmodem::ShortBlock, Xmodem::SUB);
}

// Nothing, less than a block, exactly one short block, exactly one long block, one byte more, and
// 70,000 bytes. The last takes 547 short blocks, so the block number, which is a single byte,
// wraps round more than once.
const QList<int> sizes{0, 1, 128, 1024, 1025, 70000};

// A damaged block or an EOT ends after 0.2 s of silence. The receiver asks again only after
// 10 s: lrzsz's sx takes a second 'C' that waits in its input for a NAK of block 1, and the ACK
// of the block sent again for the next block's, which a busy machine, starting sx late, made
// a test fail now and then.
Transfer::Timing quick(int pokeMs = 10000)
{
    // The fields not set here keep their defaults.
    Transfer::Timing timing;
    timing.pokeMs = pokeMs;
    timing.quietMs = 200;
    return timing;
}

QString bytesText(int size)
{
    // Groups the digits as the default locale does, as the engines' messages are expected to:
    // 70016 becomes 70,016 in English.
    return QLocale().toString(size);
}

} // namespace

// Lets a protocol be a column of test data. The macro has to stand at global scope, outside the
// namespace above.
Q_DECLARE_METATYPE(Transfer::Protocol)

void TestXmodem::initTestCase()
{
    // Watch::outcome() reads this type out of a recorded signal, which works only if it was
    // registered before the spy was made.
    qRegisterMetaType<Transfer::Outcome>();
    // Qt Test runs no test function once initTestCase() has failed, so a machine without lrzsz
    // gets one clear message instead of a failure for each row.
    for (const char *program : {"rb", "rx", "sb", "sx"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty(),
                 "lrzsz is not installed");
    }
}

void TestXmodem::send_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("landsAs"); // rx writes the name it is given
    QTest::addColumn<qint64>("damageAt"); // a byte of the stream to the device, or -1

    const QStringList rx{QStringLiteral("rx"), QStringLiteral("-c"), QStringLiteral("-b"),
                         QStringLiteral("out.bin")};
    const QStringList rb{QStringLiteral("rb"), QStringLiteral("-b")};
    const QStringList one{QStringLiteral("data.bin")};
    for (int size : sizes) {
        QTest::addRow("XMODEM, %d bytes", size)
            << Protocol::Xmodem << rx << one << size << QStringLiteral("out.bin") << qint64(-1);
        QTest::addRow("XMODEM-1K, %d bytes", size)
            << Protocol::Xmodem1k << rx << one << size << QStringLiteral("out.bin") << qint64(-1);
        QTest::addRow("YMODEM, %d bytes", size)
            << Protocol::Ymodem << rb << one << size << QString() << qint64(-1);
    }
    // Without -c, rx asks for blocks with a checksum instead of a CRC, and the sender has to
    // follow, even one set to XMODEM-1K.
    const QStringList checksumOnly{QStringLiteral("rx"), QStringLiteral("-b"),
                                   QStringLiteral("out.bin")};
    QTest::addRow("XMODEM to a checksum-only receiver")
        << Protocol::Xmodem1k << checksumOnly << one << 70000 << QStringLiteral("out.bin")
        << qint64(-1);
    QTest::addRow("YMODEM, a batch of names with spaces")
        << Protocol::Ymodem << rb
        << QStringList{QStringLiteral("first file.bin"), QStringLiteral("second file"),
                       QStringLiteral("third.bin")}
        << 1025 << QString() << qint64(-1);
    // Inside the data of the fourth block, or of the first after block 0: sent again.
    QTest::addRow("XMODEM, a block damaged on the way")
        << Protocol::Xmodem << rx << one << 70000 << QStringLiteral("out.bin") << qint64(500);
    // A block with a checksum is 132 bytes long, one less than with a CRC. The fourth starts at 3
    // * 132 = 396, so byte 500 still falls inside its data.
    QTest::addRow("XMODEM to a checksum-only receiver, a block damaged on the way")
        << Protocol::Xmodem << checksumOnly << one << 70000 << QStringLiteral("out.bin")
        << qint64(500);
    // Block 0 takes 133 bytes, so byte 500 lies 367 bytes into the 1,029-byte block that follows.
    QTest::addRow("YMODEM, a block damaged on the way")
        << Protocol::Ymodem << rb << one << 70000 << QString() << qint64(500);
}

void TestXmodem::send()
{
    QFETCH(Protocol, protocol);
    QFETCH(QStringList, command);
    QFETCH(QStringList, names);
    QFETCH(int, size);
    QFETCH(QString, landsAs);
    QFETCH(qint64, damageAt);

    QTemporaryDir mine;
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        // Each file of a batch gets its own size and seed, so files that were swapped or joined
        // would show. The check below makes the same bytes from the same two values.
        paths << writeFile(mine.filePath(names.at(i)), content(size + i, quint32(i)));
    }
    LrzszDevice device;
    QVERIFY(device.isValid());
    // Has to come before runWell(), which starts the device; -1 damages nothing.
    device.damage(LrzszDevice::ToDevice, damageAt);
    XmodemSender sender(protocol, paths);
    QStringList said;
    runWell(&sender, &device, command, &said);
    // A QVERIFY that fails in runWell() returns from there only. Without this, the test would go
    // on to compare files that may not exist.
    if (QTest::currentTestFailed()) {
        return;
    }
    QStringList expected;
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray bytes = content(size + i, quint32(i));
        // An empty name stands for YMODEM, where block 0 carries each file's own name, size and
        // time. XMODEM carries none of them, so the file has the name given to rx and keeps its
        // padding.
        if (landsAs.isEmpty()) {
            QCOMPARE(readFile(device.filePath(names.at(i))), bytes);
            // rb sets the time that block 0 gives, to the second.
            QCOMPARE(QFileInfo(device.filePath(names.at(i))).lastModified().toSecsSinceEpoch(),
                     QFileInfo(paths.at(i)).lastModified().toSecsSinceEpoch());
        } else {
            QCOMPARE(readFile(device.filePath(landsAs)), padded(bytes));
        }
        expected << QStringLiteral("Sent %1 with %2: %3 bytes")
                        .arg(names.at(i), sender.protocolName(), bytesText(bytes.size()));
    }
    QCOMPARE(said, expected);
    // One damaged byte costs exactly one block sent again, and an undamaged run costs none.
    QCOMPARE(sender.retries(), damageAt < 0 ? 0 : 1);
}

void TestXmodem::receive_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("landsAs");
    QTest::addColumn<qint64>("damageAt"); // a byte of the stream from the device, or -1
    QTest::addColumn<int>("pokeMs");

    const QStringList one{QStringLiteral("data.bin")};
    const QStringList sx{"sx", "-b", "data.bin"};
    const QStringList sb{"sb", "-b", "data.bin"};
    for (int size : sizes) {
        QTest::addRow("XMODEM, %d bytes", size)
            << Protocol::Xmodem << sx << one << size << one << qint64(-1) << 10000;
        // The receiver is plain XMODEM here as well: -k makes sx send long blocks, and the first
        // byte of each block tells which length it has.
        QTest::addRow("XMODEM-1K, %d bytes", size)
            << Protocol::Xmodem << QStringList{"sx", "-k", "-b", "data.bin"} << one << size << one
            << qint64(-1) << 10000;
        QTest::addRow("YMODEM, %d bytes", size)
            << Protocol::Ymodem << sb << one << size << one << qint64(-1) << 10000;
    }
    QTest::addRow("XMODEM, a block damaged on the way")
        << Protocol::Xmodem << sx << one << 70000 << one << qint64(500) << 10000;
    // The first byte of the fourth block: the receiver must find the next block again.
    QTest::addRow("XMODEM, a block's first byte damaged")
        << Protocol::Xmodem << sx << one << 70000 << one << qint64(3 * 133) << 10000;
    QTest::addRow("YMODEM, a block damaged on the way")
        << Protocol::Ymodem << sb << one << 70000 << one << qint64(500) << 10000;
    const QStringList spaced{QStringLiteral("first file.bin"), QStringLiteral("second file"),
                             QStringLiteral("third.bin")};
    QTest::addRow("YMODEM, a batch of names with spaces")
        << Protocol::Ymodem << QStringList{"sb", "-b"} + spaced << spaced << 1025 << spaced
        << qint64(-1) << 10000;
    // The name in block 0 is the sender's whole path; only its last part is used.
    QTest::addRow("YMODEM, a path for a name")
        << Protocol::Ymodem << QStringList{"sb", "-b", "--full-path", "data.bin"} << one << 1025
        << one << qint64(-1) << 10000;
    // A sender that starts after three requests for CRC-16 finds 'C' and NAK waiting; it
    // answers the first it reads, and the receiver takes a block of either kind.
    QTest::addRow("XMODEM, the sender starts late")
        << Protocol::Xmodem << QStringList{"sx", "--delay-startup", "1", "-b", "data.bin"}
        << one << 1025 << one << qint64(-1) << 200;
}

void TestXmodem::receive()
{
    QFETCH(Protocol, protocol);
    QFETCH(QStringList, command);
    QFETCH(QStringList, names);
    QFETCH(int, size);
    QFETCH(QStringList, landsAs);
    QFETCH(qint64, damageAt);
    QFETCH(int, pokeMs);

    LrzszDevice device;
    QVERIFY(device.isValid());
    device.damage(LrzszDevice::FromDevice, damageAt);
    for (int i = 0; i < names.size(); ++i) {
        writeFile(device.filePath(names.at(i)), content(size + i, quint32(i)));
    }
    // The device's folder is made anew for each run, so the test data can hold only the bare name;
    // the full path is put in here.
    if (command.contains(QStringLiteral("--full-path"))) {
        command.last() = device.filePath(command.last());
    }
    QTemporaryDir mine;
    // YMODEM brings the names itself and needs a folder. XMODEM brings none, so the receiver is
    // told the file.
    const QString target = protocol == Protocol::Ymodem ? mine.path() : mine.filePath("got.bin");
    XmodemReceiver receiver(protocol, target);
    receiver.setTiming(quick(pokeMs));
    QStringList said;
    runWell(&receiver, &device, command, &said);
    if (QTest::currentTestFailed()) {
        return;
    }
    QStringList expected;
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray bytes = content(size + i, quint32(i));
        if (protocol == Protocol::Ymodem) {
            QCOMPARE(readFile(mine.filePath(landsAs.at(i))), bytes);
            // The time block 0 gives, to the second.
            QCOMPARE(QFileInfo(mine.filePath(landsAs.at(i))).lastModified().toSecsSinceEpoch(),
                     QFileInfo(device.filePath(names.at(i))).lastModified().toSecsSinceEpoch());
            expected << QStringLiteral("Received %1 with YMODEM: %2 bytes")
                            .arg(landsAs.at(i), bytesText(bytes.size()));
        } else {
            QCOMPARE(readFile(target), padded(bytes));
            expected << QStringLiteral("Received got.bin with XMODEM: %1 bytes")
                            .arg(bytesText(padded(bytes).size()));
        }
    }
    QCOMPARE(said, expected);
    // Hidden files count too, so a partial file left under another name would make one too many.
    QCOMPARE(QDir(mine.path()).entryList(QDir::Files | QDir::Hidden).size(), names.size());
    QCOMPARE(receiver.retries(), damageAt < 0 ? 0 : 1);
}

// A big file, so that the transfer is still running when the test steps in.
constexpr int bigSize = 4 * 1024 * 1024;

void TestXmodem::cancelledByDevice_data()
{
    QTest::addColumn<bool>("sending");
    QTest::addColumn<QStringList>("command");
    QTest::addRow("the receiver cancels") << true << QStringList{"rb", "-b"};
    QTest::addRow("the sender cancels") << false << QStringList{"sb", "-b", "data.bin"};
}

// The device's program is stopped: lrzsz sends CAN on its way out.
void TestXmodem::cancelledByDevice()
{
    QFETCH(bool, sending);
    QFETCH(QStringList, command);

    LrzszDevice device;
    QTemporaryDir mine;
    // The file goes to the side that sends it: the test's own folder, or the one where the
    // device's program runs.
    const QString path = writeFile((sending ? mine.path() : device.folderPath()) + "/data.bin",
                                   content(bigSize));
    TransferLine line(device.path());
    QScopedPointer<Transfer> transfer;
    if (sending) {
        auto *sender = new XmodemSender(Protocol::Ymodem, {path});
        transfer.reset(sender);
        line.attach(sender);
        QVERIFY(sender->start());
    } else {
        auto *receiver = new XmodemReceiver(Protocol::Ymodem, mine.path());
        transfer.reset(receiver);
        line.attach(receiver);
        QVERIFY(receiver->start());
    }
    // start() has run already, but no program is there to answer it yet, so the whole exchange is
    // still to be recorded.
    Watch watch(transfer.data());
    QVERIFY(device.start(command.first(), command.mid(1)));
    // Waits until file data has moved, not just block 0, so that the interrupt falls in the middle
    // of the file.
    QTRY_VERIFY_WITH_TIMEOUT(transfer->fileDone() > 0, 20000);
    device.interrupt();

    QVERIFY(watch.waitForEnd());
    QCOMPARE(watch.outcome(), Transfer::CancelledByDevice);
    QCOMPARE(watch.said(), QStringList{"YMODEM cancelled by the device"});
    if (!sending) {
        // The part received so far has to be gone, under whatever name it was kept.
        QCOMPARE(QDir(mine.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

void TestXmodem::cancelAfterAnAnswer_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addRow("ACK and CAN CAN in one read")
        << QByteArrayList{QByteArray("\x06\x18\x18\x18", 4)};
    // Two CAN in a row make a cancel. The first read ends after one of them, so the sender has to
    // remember it until the next feed().
    QTest::addRow("ACK and CAN, then CAN")
        << QByteArrayList{QByteArray("\x06\x18", 2), QByteArray("\x18", 1)};
}

// A receiver stopped right after it acknowledged a block sends its cancel behind the ACK; the
// bytes after an answer are dropped as stale, but never a cancel.
void TestXmodem::cancelAfterAnAnswer()
{
    QFETCH(QByteArrayList, reads);
    QTemporaryDir mine;
    const QString path = writeFile(mine.filePath("data.bin"), content(4096));
    // No line is attached and no program runs: the test plays the receiver through feed(), which
    // fixes exactly where one read ends and the next begins.
    XmodemSender sender(Protocol::Xmodem, {path});
    Watch watch(&sender);
    QVERIFY(sender.start());
    // Asks for blocks with a CRC. The sender answers with block 1, and that is the block the ACK
    // in the reads belongs to.
    sender.feed("C");
    for (const QByteArray &read : reads) {
        sender.feed(read);
    }
    // No event loop runs in between, so the cancel has to take effect inside feed() itself.
    QVERIFY(!watch.finished.isEmpty());
    QCOMPARE(watch.outcome(), Transfer::CancelledByDevice);
}

void TestXmodem::cancel_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<bool>("sending");
    QTest::addColumn<QStringList>("command");
    QTest::addRow("sending YMODEM") << Protocol::Ymodem << true << QStringList{"rb", "-b"};
    QTest::addRow("receiving YMODEM")
        << Protocol::Ymodem << false << QStringList{"sb", "-b", "data.bin"};
    QTest::addRow("receiving XMODEM over a file")
        << Protocol::Xmodem << false << QStringList{"sx", "-b", "data.bin"};
}

// The user's Cancel stops at once and tells the device with CAN eight times; a file being
// received is not left behind, and one it would have replaced stays as it was.
void TestXmodem::cancel()
{
    QFETCH(Protocol, protocol);
    QFETCH(bool, sending);
    QFETCH(QStringList, command);

    LrzszDevice device;
    QTemporaryDir mine;
    const QString path = writeFile((sending ? mine.path() : device.folderPath()) + "/data.bin",
                                   content(bigSize));
    const QString target = mine.filePath("got.bin");
    const QByteArray before("what was there");
    TransferLine line(device.path());
    QScopedPointer<Transfer> transfer;
    if (sending) {
        auto *sender = new XmodemSender(protocol, {path});
        transfer.reset(sender);
        line.attach(sender);
        QVERIFY(sender->start());
    } else {
        auto *receiver =
            new XmodemReceiver(protocol, protocol == Protocol::Xmodem ? target : mine.path());
        transfer.reset(receiver);
        line.attach(receiver);
        // The old file has to be there before the receiver starts. It is named outright as the
        // target, so no question is expected, and still only a complete transfer may replace it.
        if (protocol == Protocol::Xmodem) {
            writeFile(target, before);
        }
        QVERIFY(receiver->start());
    }
    Watch watch(transfer.data());
    QVERIFY(device.start(command.first(), command.mid(1)));
    QTRY_VERIFY_WITH_TIMEOUT(transfer->fileDone() > 0, 20000);
    transfer->cancel();

    // Checked right after cancel() with no event loop between: the end is reported before the call
    // returns, and only once.
    QCOMPARE(watch.finished.count(), 1);
    QCOMPARE(watch.outcome(), Transfer::Cancelled);
    const QString said = watch.said().join('\n');
    // The number of bytes depends on when the cancel fell, so only the text on both sides of it is
    // compared. The test for a line break makes sure that there was a single message.
    const QString start = sending ? QStringLiteral("Sending data.bin with YMODEM cancelled after ")
                          : protocol == Protocol::Ymodem
                          ? QStringLiteral("Receiving data.bin with YMODEM cancelled after ")
                          : QStringLiteral("Receiving got.bin with XMODEM cancelled after ");
    QVERIFY2(said.startsWith(start) && said.endsWith(" bytes") && !said.contains('\n'),
             qPrintable(said));
    QVERIFY(device.waitForExit());
    // A code other than 0 shows that lrzsz took the CANs for a cancel and not for the end of the
    // file.
    QVERIFY(device.exitCode() != 0);
    QVERIFY(device.received().contains(QByteArray(8, Xmodem::CAN)));
    if (!sending) {
        const QStringList left = QDir(mine.path()).entryList(QDir::Files | QDir::Hidden);
        // YMODEM leaves an empty folder; XMODEM leaves the file that was there before and nothing
        // beside it.
        QCOMPARE(left, protocol == Protocol::Xmodem ? QStringList{"got.bin"} : QStringList());
        if (protocol == Protocol::Xmodem) {
            QCOMPARE(readFile(target), before);
        }
    }
}

void TestXmodem::noAnswer_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<bool>("sending");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<qint64>("freezeAfter"); // bytes to the device before it falls silent
    QTest::addColumn<int>("startMs");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("retries");

    // With an empty command no program runs on the device, so the time to start runs out. No block
    // was ever under way, hence no retries.
    QTest::addRow("sending, nobody receives")
        << Protocol::Xmodem << true << QStringList() << qint64(-1) << 500
        << "XMODEM failed: no answer for 0.5 s" << 0;
    QTest::addRow("receiving, nobody sends")
        << Protocol::Ymodem << false << QStringList() << qint64(-1) << 500
        << "YMODEM failed: no answer for 0.5 s" << 0;
    // The program gets the default minute to start; each block then 0.1 s, ten times.
    QTest::addRow("sending, the receiver falls silent")
        << Protocol::Ymodem << true << QStringList{"rb", "-b"} << qint64(5000) << 60000
        << "YMODEM failed: no answer for 0.1 s" << 9;
    // The device gets the receiver's requests and answers, a byte at a time, and falls silent
    // after five, when the first blocks have already arrived.
    QTest::addRow("receiving, the sender falls silent")
        << Protocol::Xmodem << false << QStringList{"sx", "-b", "data.bin"} << qint64(5) << 60000
        << "XMODEM failed: no answer for 0.1 s" << 9;
}

void TestXmodem::noAnswer()
{
    QFETCH(Protocol, protocol);
    QFETCH(bool, sending);
    QFETCH(QStringList, command);
    QFETCH(qint64, freezeAfter);
    QFETCH(int, startMs);
    QFETCH(QString, said);
    QFETCH(int, retries);

    LrzszDevice device;
    QTemporaryDir mine;
    const QString path = writeFile((sending ? mine.path() : device.folderPath()) + "/data.bin",
                                   content(70000));
    // Set before the device starts, like the damage in the other tests; -1 means that it never
    // falls silent.
    device.freezeAfter(freezeAfter);
    Transfer::Timing timing;
    // Failing at the start and failing at a block have separate limits. With a full minute to
    // start and 100 ms for a block, the 0.1 s in the message can only come from a block.
    timing.startMs = startMs;
    timing.pokeMs = 100;
    timing.blockMs = 100;
    TransferLine line(device.path());
    QScopedPointer<Transfer> transfer;
    if (sending) {
        auto *sender = new XmodemSender(protocol, {path});
        transfer.reset(sender);
        sender->setTiming(timing);
        line.attach(sender);
        QVERIFY(sender->start());
    } else {
        auto *receiver = new XmodemReceiver(
            protocol, protocol == Protocol::Xmodem ? mine.filePath("got.bin") : mine.path());
        transfer.reset(receiver);
        receiver->setTiming(timing);
        line.attach(receiver);
        QVERIFY(receiver->start());
    }
    Watch watch(transfer.data());
    QVERIFY(command.isEmpty() ? device.start() : device.start(command.first(), command.mid(1)));

    QVERIFY(watch.waitForEnd());
    QCOMPARE(watch.outcome(), Transfer::Failed);
    QCOMPARE(watch.said().last(), said);
    // Ten tries are the first one and nine retries.
    QCOMPARE(transfer->retries(), retries);
    // Within 500 ms a request every 100 ms makes five, at 0, 100, 200, 300 and 400 ms: three 'C'
    // and two NAK. The last may still be on its way through the pseudo-terminal, so the check is
    // repeated for a while.
    if (!sending && command.isEmpty()) {
        // Three requests for CRC-16, then the checksum's, as long as nobody answers.
        QTRY_VERIFY(device.received().startsWith("CCC\x15\x15"));
    }
}

void TestXmodem::existingFile_data()
{
    // An empty answer stands for Cancel; otherwise it is the name under which the received file is
    // to be saved.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("replaced");
    QTest::addRow("replace it") << "data.bin" << QStringList{"data.bin"} << true;
    QTest::addRow("keep both") << "data (1).bin" << QStringList{"data (1).bin", "data.bin"}
                               << false;
    QTest::addRow("cancel") << QString() << QStringList{"data.bin"} << false;
}

// A file that is there already is never replaced without asking.
void TestXmodem::existingFile()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, files);
    QFETCH(bool, replaced);

    LrzszDevice device;
    const QByteArray bytes = content(70000);
    writeFile(device.filePath("data.bin"), bytes);
    QTemporaryDir mine;
    const QByteArray before("what was there");
    writeFile(mine.filePath("data.bin"), before);
    TransferLine line(device.path());
    XmodemReceiver receiver(Protocol::Ymodem, mine.path());
    line.attach(&receiver);
    Watch watch(&receiver);
    QSignalSpy asked(&receiver, &XmodemReceiver::existingFile);
    QVERIFY(receiver.start());
    QVERIFY(device.start("sb", {"-b", "data.bin"}));
    // The receiver asks once and then waits for acceptFile() or cancel().
    QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 20000);
    QCOMPARE(asked.first().first().toString(), mine.filePath("data.bin"));
    // The user takes a while to answer; the sender waits.
    QTest::qWait(300);
    if (answer.isEmpty()) {
        receiver.cancel();
    } else {
        // The path decides: the name already taken means replace, and a new name keeps both files.
        receiver.acceptFile(mine.filePath(answer));
    }

    QVERIFY(watch.waitForEnd());
    QCOMPARE(watch.outcome(), answer.isEmpty() ? Transfer::Cancelled : Transfer::Done);
    // The expected names are in sorted order, as entryList() returns them: the space in "data
    // (1).bin" comes before the dot in "data.bin".
    QCOMPARE(QDir(mine.path()).entryList(QDir::Files | QDir::Hidden), files);
    QCOMPARE(readFile(mine.filePath("data.bin")), replaced ? bytes : before);
    if (!answer.isEmpty()) {
        QCOMPARE(readFile(mine.filePath(answer)), bytes);
    }
}

void TestXmodem::safeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::addRow("plain") << "data.bin" << "data.bin";
    QTest::addRow("spaces and letters of any script") << "my file é.bin" << "my file é.bin";
    QTest::addRow("absolute path") << "/etc/passwd" << "passwd";
    // Only the part after the last separator counts, so the name cannot lead out of the chosen
    // folder; a leading dot is kept.
    QTest::addRow("climbing out") << "../../.profile" << ".profile";
    QTest::addRow("backslashes") << "C:\\boot\\image.bin" << "image.bin";
#ifdef Q_OS_WIN
    // On Windows a drive letter without a backslash still points to another folder, so it is cut
    // off. Elsewhere a colon is an ordinary character of a name.
    QTest::addRow("a drive's own folder") << "C:image.bin" << "image.bin";
#else
    QTest::addRow("a colon is a letter") << "C:image.bin" << "C:image.bin";
#endif
    // The literal is split because \x01b would be read as one escape. The three control characters
    // go and the rest stays, even the [2J that followed the escape character.
    QTest::addRow("control characters") << "a\x01" "b\x1b[2Jc\x7f" << "ab[2Jc";
    QTest::addRow("only dots") << ".." << "unnamed";
    QTest::addRow("one dot") << "." << "unnamed";
    // Nothing follows the last separator, so the fallback name is used.
    QTest::addRow("a folder") << "dir/" << "unnamed";
    QTest::addRow("nothing left") << "\x01\x02" << "unnamed";
}

void TestXmodem::safeFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(YmodemHeader::safeFileName(name, "unnamed"), safe);
}

void TestXmodem::parser_data()
{
    // Kept as an int, so that the parser's enum needs no meta-type; parser() casts it back.
    QTest::addColumn<int>("expect");
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<bool>("quiet"); // the line goes quiet after the reads
    QTest::addColumn<QList<int>>("events");

    using X = FrameParser;
    const QByteArray data = content(128);
    const QByteArray crc = Xmodem::frame(7, data, Xmodem::Check::Crc16);
    const QByteArray sum = Xmodem::frame(7, data, Xmodem::Check::Checksum);
    QByteArray badComplement = crc;
    // Byte 2 must be 255 minus the block number in byte 1. For block 7 that is 248, so 0 can never
    // match.
    badComplement[2] = 0;
    QByteArrayList bytewise;
    for (char c : crc) {
        bytewise << QByteArray(1, c);
    }
    QTest::addRow("CRC block") << int(X::ExpectCrc16) << QByteArrayList{crc} << false
                               << QList<int>{X::Block};
    QTest::addRow("block a byte at a time")
        << int(X::ExpectCrc16) << bytewise << false << QList<int>{X::Block};
    QTest::addRow("checksum block") << int(X::ExpectChecksum) << QByteArrayList{sum} << false
                                    << QList<int>{X::Block};
    // The parser takes 132 bytes and compares the first CRC byte with the checksum, which fails.
    // The second CRC byte is left over and comes out as noise.
    QTest::addRow("CRC block taken for checksum")
        << int(X::ExpectChecksum) << QByteArrayList{crc} << false
        << QList<int>{X::BadBlock, X::Noise};
    QTest::addRow("either: CRC block") << int(X::ExpectEither) << QByteArrayList{crc} << false
                                       << QList<int>{X::Block};
    // A checksum sender waits after its block: the silence ends it.
    QTest::addRow("either: checksum block, then quiet")
        << int(X::ExpectEither) << QByteArrayList{sum} << true << QList<int>{X::Block};
    // The checksum block and the EOT make 133 bytes together, just the length of a block with a
    // CRC. The parser has to see that the checksum fits and still report the EOT by itself.
    QTest::addRow("either: checksum block, then EOT")
        << int(X::ExpectEither) << QByteArrayList{sum + "\x04"} << false
        << QList<int>{X::Block, X::EndOfFile};
    QTest::addRow("damaged complement") << int(X::ExpectCrc16) << QByteArrayList{badComplement}
                                        << false << QList<int>{X::BadBlock};
    // 100 of the 133 bytes arrive. More could follow at any time, so only the silence shows that
    // the block is bad.
    QTest::addRow("block cut short") << int(X::ExpectCrc16) << QByteArrayList{crc.left(100)}
                                     << true << QList<int>{X::BadBlock};
    QTest::addRow("CAN CAN split between reads")
        << int(X::ExpectCrc16) << QByteArrayList{"\x18", "\x18"} << false
        << QList<int>{X::Cancel};
    // The byte after the CAN starts a block, so the CAN is dropped like noise and the block still
    // counts.
    QTest::addRow("one CAN is not a cancel")
        << int(X::ExpectCrc16) << QByteArrayList{"\x18" + crc} << false << QList<int>{X::Block};
    QTest::addRow("noise before a block is dropped")
        << int(X::ExpectCrc16) << QByteArrayList{"garbage" + crc} << false
        << QList<int>{X::Block};
    // The seven bytes of one read give a single event, not one each.
    QTest::addRow("noise alone") << int(X::ExpectCrc16) << QByteArrayList{"garbage"} << false
                                 << QList<int>{X::Noise};
    // All 128 data bytes are CAN: inside a block the length decides what is data, and the search
    // for a cancel has to rest.
    QTest::addRow("CAN inside a block is data")
        << int(X::ExpectCrc16)
        << QByteArrayList{Xmodem::frame(1, QByteArray(128, Xmodem::CAN), Xmodem::Check::Crc16)}
        << false << QList<int>{X::Block};
}

void TestXmodem::parser()
{
    QFETCH(int, expect);
    QFETCH(QByteArrayList, reads);
    QFETCH(bool, quiet);
    QFETCH(QList<int>, events);

    FrameParser parser;
    parser.setExpect(FrameParser::Expect(expect));
    QList<int> seen;
    for (const QByteArray &read : reads) {
        int offset = 0;
        // One read can hold several events. parse() returns how many bytes it took and the next
        // call starts behind them, so it has to take at least one or this loop would never end.
        while (offset < read.size()) {
            FrameParser::Event event;
            offset += parser.parse(read.constData() + offset, read.size() - offset, &event);
            // Nothing means that the bytes were taken but complete no event yet, as with a block
            // that arrives a byte at a time.
            if (event.kind != FrameParser::Nothing) {
                seen << event.kind;
                if (event.kind == FrameParser::Block) {
                    // The data comes without the three bytes before it and the check behind it.
                    QCOMPARE(event.data.size(), Xmodem::ShortBlock);
                }
            }
        }
    }
    if (quiet) {
        // Stands in for the silence that a timer would report, so the test need not wait.
        const FrameParser::Event event = parser.flush();
        if (event.kind != FrameParser::Nothing) {
            seen << event.kind;
        }
    }
    QCOMPARE(seen, events);
}

QTEST_GUILESS_MAIN(TestXmodem)
#include "tst_xmodem.moc"
