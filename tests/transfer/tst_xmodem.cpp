#include "anyport.h"
#include "xmodemframe.h"
#include "xmodemreceiver.h"
#include "xmodemsender.h"
#include "ymodemheader.h"

#include "lrzszdevice.h"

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
    void damagedBlock_data();
    void damagedBlock();
    void cancelledByDevice_data();
    void cancelledByDevice();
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

// The engine's end of the line: the program's port on the pseudo-terminal's slave side.
class Line
{
public:
    explicit Line(const QString &path)
    {
        port.setPortName(path);
        port.open(QIODevice::ReadWrite);
    }

    bool isOpen() const { return port.isOpen(); }

    void attach(Transfer *transfer)
    {
        QObject::connect(&port, &QIODevice::readyRead, transfer,
                         [this, transfer] { transfer->feed(port.readAll()); });
        QObject::connect(transfer, &Transfer::output, &port,
                         [this](const QByteArray &data) { port.write(data); });
    }

private:
    AnyPort port;
};

// What a transfer said and how it ended.
struct Watch
{
    explicit Watch(Transfer *transfer)
        : finished(transfer, &Transfer::finished)
        , messages(transfer, &Transfer::message)
    {
    }

    bool waitForEnd(int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (finished.isEmpty() && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return !finished.isEmpty();
    }
    Transfer::Outcome outcome() const { return finished.first().first().value<Transfer::Outcome>(); }
    QStringList said() const
    {
        QStringList texts;
        for (const QList<QVariant> &arguments : messages) {
            texts << arguments.first().toString();
        }
        return texts;
    }

    QSignalSpy finished;
    QSignalSpy messages;
};

// The bytes a protocol must pass untouched (CAN, SUB, 0xFF, XON, XOFF, CR, LF, NUL) among
// random ones; the file ends with a SUB, which only a size can tell from padding.
QByteArray content(int size, quint32 seed = 1)
{
    static const char special[] = {0x18, 0x1a, char(0xff), 0x11, 0x13, 0x0d, 0x0a, 0x00};
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed + quint32(size));
    for (int i = 0; i < size; ++i) {
        bytes[i] = i % 3 == 0 ? special[(i / 3) % sizeof special] : char(generator.bounded(256));
    }
    if (size > 0) {
        bytes[size - 1] = Xmodem::SUB;
    }
    return bytes;
}

// XMODEM has no size: the last block's padding stays.
QByteArray padded(const QByteArray &bytes)
{
    const int blocks = (bytes.size() + Xmodem::ShortBlock - 1) / Xmodem::ShortBlock;
    return bytes.leftJustified(blocks * Xmodem::ShortBlock, Xmodem::SUB);
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qWarning("cannot write %s", qPrintable(path));
    }
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

const QList<int> sizes{0, 1, 128, 1024, 1025, 70000};

Transfer::Timing quick()
{
    Transfer::Timing timing;
    timing.pokeMs = 200;
    timing.quietMs = 200;
    return timing;
}

QString bytesText(int size)
{
    return QLocale().toString(size);
}

} // namespace

Q_DECLARE_METATYPE(Transfer::Protocol)

void TestXmodem::initTestCase()
{
    qRegisterMetaType<Transfer::Outcome>();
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

    const QStringList rx{QStringLiteral("rx"), QStringLiteral("-c"), QStringLiteral("-b"),
                         QStringLiteral("out.bin")};
    const QStringList rb{QStringLiteral("rb"), QStringLiteral("-b")};
    const QStringList one{QStringLiteral("data.bin")};
    for (int size : sizes) {
        QTest::addRow("XMODEM, %d bytes", size)
            << Protocol::Xmodem << rx << one << size << QStringLiteral("out.bin");
        QTest::addRow("XMODEM-1K, %d bytes", size)
            << Protocol::Xmodem1k << rx << one << size << QStringLiteral("out.bin");
        QTest::addRow("YMODEM, %d bytes", size) << Protocol::Ymodem << rb << one << size << QString();
    }
    QTest::addRow("XMODEM to a checksum-only receiver")
        << Protocol::Xmodem1k
        << QStringList{QStringLiteral("rx"), QStringLiteral("-b"), QStringLiteral("out.bin")}
        << one << 70000 << QStringLiteral("out.bin");
    QTest::addRow("YMODEM, a batch of names with spaces")
        << Protocol::Ymodem << rb
        << QStringList{QStringLiteral("first file.bin"), QStringLiteral("second file"),
                       QStringLiteral("third.bin")}
        << 1025 << QString();
}

void TestXmodem::send()
{
    QFETCH(Protocol, protocol);
    QFETCH(QStringList, command);
    QFETCH(QStringList, names);
    QFETCH(int, size);
    QFETCH(QString, landsAs);

    QTemporaryDir mine;
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        paths << writeFile(mine.filePath(names.at(i)), content(size + i, quint32(i)));
    }
    LrzszDevice device;
    QVERIFY(device.isValid());
    Line line(device.path());
    QVERIFY(line.isOpen());
    XmodemSender sender(protocol);
    line.attach(&sender);
    Watch watch(&sender);
    QVERIFY2(sender.start(paths), qPrintable(sender.errorString()));
    QVERIFY(device.start(command.first(), command.mid(1)));

    QVERIFY(watch.waitForEnd());
    QVERIFY2(watch.outcome() == Transfer::Done,
             qPrintable(watch.said().join('\n') + '\n' + device.errors()));
    QVERIFY(device.waitForExit());
    QCOMPARE(device.exitCode(), 0);
    QStringList expected;
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray bytes = content(size + i, quint32(i));
        if (landsAs.isEmpty()) {
            QCOMPARE(readFile(device.filePath(names.at(i))), bytes);
        } else {
            QCOMPARE(readFile(device.filePath(landsAs)), padded(bytes));
        }
        expected << QStringLiteral("Sent %1 with %2: %3 bytes")
                        .arg(names.at(i), sender.protocolName(), bytesText(bytes.size()));
    }
    QCOMPARE(watch.said(), expected);
    QCOMPARE(sender.retries(), 0);
}

void TestXmodem::receive_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("landsAs");

    const QStringList one{QStringLiteral("data.bin")};
    for (int size : sizes) {
        QTest::addRow("XMODEM, %d bytes", size)
            << Protocol::Xmodem << QStringList{"sx", "-b", "data.bin"} << one << size << one;
        QTest::addRow("XMODEM-1K, %d bytes", size)
            << Protocol::Xmodem << QStringList{"sx", "-k", "-b", "data.bin"} << one << size << one;
        QTest::addRow("YMODEM, %d bytes", size)
            << Protocol::Ymodem << QStringList{"sb", "-b", "data.bin"} << one << size << one;
    }
    const QStringList spaced{QStringLiteral("first file.bin"), QStringLiteral("second file"),
                             QStringLiteral("third.bin")};
    QTest::addRow("YMODEM, a batch of names with spaces")
        << Protocol::Ymodem << QStringList{"sb", "-b"} + spaced << spaced << 1025 << spaced;
    // The name in block 0 is the sender's whole path; only its last part is used.
    QTest::addRow("YMODEM, a path for a name")
        << Protocol::Ymodem << QStringList{"sb", "-b", "--full-path", "data.bin"} << one << 1025
        << one;
    // A sender that starts after three requests for CRC-16 finds 'C' and NAK waiting; it
    // answers the first it reads, and the receiver takes a block of either kind.
    QTest::addRow("XMODEM, the sender starts late")
        << Protocol::Xmodem << QStringList{"sx", "--delay-startup", "1", "-b", "data.bin"}
        << one << 1025 << one;
}

void TestXmodem::receive()
{
    QFETCH(Protocol, protocol);
    QFETCH(QStringList, command);
    QFETCH(QStringList, names);
    QFETCH(int, size);
    QFETCH(QStringList, landsAs);

    LrzszDevice device;
    QVERIFY(device.isValid());
    for (int i = 0; i < names.size(); ++i) {
        writeFile(device.filePath(names.at(i)), content(size + i, quint32(i)));
    }
    if (command.contains(QStringLiteral("--full-path"))) {
        command.last() = device.filePath(command.last());
    }
    QTemporaryDir mine;
    const QString target = protocol == Protocol::Ymodem ? mine.path() : mine.filePath("got.bin");
    Line line(device.path());
    QVERIFY(line.isOpen());
    XmodemReceiver receiver(protocol);
    receiver.setTiming(quick());
    line.attach(&receiver);
    Watch watch(&receiver);
    QVERIFY2(receiver.start(target), qPrintable(receiver.errorString()));
    QVERIFY(device.start(command.first(), command.mid(1)));

    QVERIFY(watch.waitForEnd());
    QVERIFY2(watch.outcome() == Transfer::Done,
             qPrintable(watch.said().join('\n') + '\n' + device.errors()));
    QVERIFY(device.waitForExit());
    QCOMPARE(device.exitCode(), 0);
    QStringList expected;
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray bytes = content(size + i, quint32(i));
        if (protocol == Protocol::Ymodem) {
            QCOMPARE(readFile(mine.filePath(landsAs.at(i))), bytes);
            expected << QStringLiteral("Received %1 with YMODEM: %2 bytes")
                            .arg(landsAs.at(i), bytesText(bytes.size()));
        } else {
            QCOMPARE(readFile(target), padded(bytes));
            expected << QStringLiteral("Received got.bin with XMODEM: %1 bytes")
                            .arg(bytesText(padded(bytes).size()));
        }
    }
    QCOMPARE(watch.said(), expected);
    QCOMPARE(QDir(mine.path()).entryList(QDir::Files | QDir::Hidden).size(), names.size());
}

void TestXmodem::damagedBlock_data() {}
void TestXmodem::damagedBlock() {}
void TestXmodem::cancelledByDevice_data() {}
void TestXmodem::cancelledByDevice() {}
void TestXmodem::cancel_data() {}
void TestXmodem::cancel() {}
void TestXmodem::noAnswer_data() {}
void TestXmodem::noAnswer() {}
void TestXmodem::existingFile_data() {}
void TestXmodem::existingFile() {}
void TestXmodem::safeFileName_data() {}
void TestXmodem::safeFileName() {}
void TestXmodem::parser_data() {}
void TestXmodem::parser() {}

QTEST_GUILESS_MAIN(TestXmodem)
#include "tst_xmodem.moc"
