/*
 * Drives one Session end to end against lrzsz on a pseudo-terminal: a YMODEM file each way, then
 * two transfers that must be turned down. The line is opened and the capture started before the
 * device comes to life, and the transfer before the device's program, so that the capture and the
 * engine see the exchange from its first byte. Signals collect the session's messages and the
 * bytes meant for display, and these lists are compared whole, so an extra message fails the test
 * too.
 */
#include "session.h"
#include "xmodemreceiver.h"
#include "xmodemsender.h"

#include "lrzszdevice.h"
#include "testenv.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

// A transfer on a session with no window, as a headless run has it: the session reads on
// arrival, the capture records every byte, and the line is held while the transfer runs.
class TestTransferSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void transfer_data();
    void transfer();
    void refused();
};

void TestTransferSession::initTestCase()
{
    // QSignalSpy can record a signal's argument only if its type is known to the meta-type system,
    // so this runs before a spy is made.
    qRegisterMetaType<Transfer::Outcome>();
}

void TestTransferSession::transfer_data()
{
    QTest::addColumn<bool>("sending");
    QTest::addRow("sending YMODEM") << true;
    QTest::addRow("receiving YMODEM") << false;
}

void TestTransferSession::transfer()
{
    QFETCH(bool, sending);

    QByteArray bytes(30000, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run. The size must be a multiple of 4, here
    // 7,500 words, or the tail would stay uninitialized.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    LrzszDevice device;
    QTemporaryDir mine;
    const QString from = (sending ? mine.path() : device.folderPath()) + "/data.bin";
    QFile file(from);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    // Closed before the transfer starts, so that no byte is still in the buffer when the sender
    // reads the file.
    file.close();

    Session session;
    QStringList said;
    connect(&session, &Session::message, this, [&said](const QString &text) {
        said << text;
    });
    session.chooseBaudRate(115200);
    session.readOnArrival();
    session.open(device.path());
    QVERIFY(session.isOpen());
    const QString capture = mine.filePath("capture.log");
    QVERIFY(session.startCapture(capture, false));
    QVERIFY(device.start());
    // Drops what opening the port and starting the capture said; the list compared below starts
    // with the transfer.
    said.clear();

    Transfer *transfer = nullptr;
    if (sending) {
        transfer = new XmodemSender(Transfer::Ymodem, {from});
    } else {
        transfer = new XmodemReceiver(Transfer::Ymodem, mine.path());
    }
    QSignalSpy finished(&session, &Session::transferFinished);
    // What shows the line (the terminal screen, the plot) gets none of the protocol's bytes.
    QByteArray shown;
    connect(&session, &Session::shown, this, [&shown](const QByteArray &data) { shown += data; });
    QVERIFY(session.startTransfer(transfer));
    QCOMPARE(session.transfer(), transfer);
    // Adds the first of the two messages expected below.
    QVERIFY(!session.transmit(QStringLiteral("during"), Session::Line));
    QVERIFY(device.startProgram(sending ? "rb" : "sb",
                                sending ? QStringList{"-b"} : QStringList{"-b", "data.bin"}));
    QVERIFY(finished.wait(60000));
    QVERIFY(!session.transfer());
    QCOMPARE(said, QStringList({"Not sent: a file transfer is running",
                                QStringLiteral("%1 data.bin with YMODEM: 30,000 bytes\n")
                                    .arg(sending ? "Sent" : "Received")}));
    QVERIFY(device.waitForExit());
    QFile landed((sending ? device.folderPath() : mine.path()) + "/data.bin");
    QVERIFY(landed.open(QIODevice::ReadOnly));
    QCOMPARE(landed.readAll(), bytes);
    session.stopCapture();
    // Compared before echo runs, since its output would raise the device's count after the capture
    // has ended.
    QCOMPARE(QFileInfo(capture).size(), device.sentCount());
    QVERIFY(session.transmit(QStringLiteral("after"), Session::Line));
    QCOMPARE(shown, QByteArray());
    QVERIFY(device.startProgram("echo", {"the device again"}));
    // With the transfer gone, received bytes reach shown() again.
    QTRY_COMPARE_WITH_TIMEOUT(shown, QByteArray("the device again\n"), 20000);
}

// A transfer needs an open line that nothing else holds.
void TestTransferSession::refused()
{
    QTemporaryDir mine;
    Session session;
    QStringList said;
    connect(&session, &Session::message, this, [&said](const QString &text) {
        said << text;
    });
    // The QPointer turns null when the session deletes the transfer, which may happen only once
    // the event loop runs.
    QPointer<Transfer> transfer = new XmodemReceiver(Transfer::Xmodem, mine.filePath("got"));
    QVERIFY(!session.startTransfer(transfer));
    QCOMPARE(said, QStringList{"Port not open\n"});
    QTRY_VERIFY(!transfer); // the session took it, and let it go

    LrzszDevice device;
    session.chooseBaudRate(115200);
    session.open(device.path());
    transfer = new XmodemReceiver(Transfer::Ymodem, mine.filePath("no such folder"));
    said.clear();
    QVERIFY(!session.startTransfer(transfer));
    QCOMPARE(said, QStringList{QStringLiteral("Cannot receive with YMODEM: %1: not a folder "
                                              "that can be written\n")
                                   .arg(mine.filePath("no such folder"))});
    // A transfer that failed to start must not leave the line held.
    QVERIFY(session.busy().isEmpty());
    QTRY_VERIFY(!transfer);
}

QTEST_GUILESS_MAIN(TestTransferSession)
#include "tst_transfersession.moc"
