#include "macrostore.h"
#include "settings.h"
#include "xmodemframe.h"

#include "lrzszdevice.h"
#include "portwindow.h"
#include "session.h"
#include "transfer.h"
#include "ser2netserver.h"
#include "testenv.h"
#include "transferline.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// The transfers as a user runs them: from the Send menu, files chosen in the file dialog, the
// progress dialog watched and answered, and the view read; lrzsz plays the device, on a
// pseudo-terminal or behind a real ser2net, raw and with RFC 2217.
class TestTransferMenus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void transfers_data();
    void transfers();
    void lineHeld();
    void existingFile_data();
    void existingFile();
    void cancelledByDevice();
    void deviceGoesAway();
    void closeDuringTransfer_data();
    void closeDuringTransfer();
    void withoutLrzsz();

private:
    QScopedPointer<TestEnvironment> env;
    QScopedPointer<QTemporaryDir> files;
};

namespace {

enum Line { Pty, RawTcp, Rfc2217 };

// The bytes a line could take for its own (CAN, SUB, XON, XOFF, telnet's IAC) among random
// ones.
QByteArray content(int size)
{
    static const char special[] = {0x18, 0x1a, 0x11, 0x13, char(0xff), char(0xff), 0x0d, 0x00};
    QByteArray bytes((size + 3) / 4 * 4, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    bytes.resize(size);
    for (int i = 0; i < size; i += 3) {
        bytes[i] = special[(i / 3) % sizeof special];
    }
    return bytes;
}

// A window with its port open on the device, directly or through ser2net; lrzsz starts on
// the device when the test says. Its messages count from the open on.
struct TransferWindow
{
    explicit TransferWindow(Line line = Pty)
    {
        if (line != Pty) {
            server.reset(new Ser2netServer(device.path(), line == Rfc2217 ? Ser2netServer::Rfc2217
                                                                          : Ser2netServer::Raw));
            QVERIFY(server->start());
        }
        w.openOn(server ? server->address() : device.path());
        QTRY_COMPARE_WITH_TIMEOUT(w.lastMessage(), QStringLiteral("Port open ok"), 10000);
        QVERIFY(device.start());
        shown = w.paragraphs().size();
    }

    // A test that failed half-way leaves no transfer for the window to ask about as it closes.
    ~TransferWindow()
    {
        if (Transfer *running = w.window->session()->transfer()) {
            running->cancel();
        }
    }

    // Everything received goes to `path` from here on.
    void logTo(const QString &path)
    {
        answerNextFileDialog(path);
        w.action("actionLogToFile")->trigger();
        QTRY_VERIFY(w.action("actionLogToFile")->isChecked());
        shown = w.paragraphs().size();
    }

    // Picks the action and answers its file dialog with `path`.
    void choose(const char *action, const char *dialog, const QString &path)
    {
        QAction *chosen = w.action(action);
        QVERIFY(chosen->isEnabled());
        chosen->trigger();
        answerFileDialog(w.window.data(), dialog, path);
    }

    // Starts the device's program once the transfer waits for it, so that nothing the program
    // says comes before.
    void startDevice(const QStringList &command)
    {
        QTRY_VERIFY(progress());
        QVERIFY(device.startProgram(command.first(), command.mid(1)));
    }

    QProgressDialog *progress() const
    {
        return w.window->findChild<QProgressDialog *>(QStringLiteral("transferProgress"));
    }

    void clickCancel()
    {
        QProgressDialog *dialog = progress();
        QVERIFY(dialog);
        auto *cancel = dialog->findChild<QPushButton *>();
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
    }

    // Runs the event loop until the transfer's progress dialog is gone. QTRY_ sleeps between
    // its looks, and every block waiting that long made a transfer of seconds take minutes.
    bool waitForEnd(int timeoutMs = 60000)
    {
        QProgressDialog *dialog = progress();
        if (!dialog) {
            return true;
        }
        QSignalSpy gone(dialog, &QObject::destroyed);
        return gone.wait(timeoutMs);
    }

    // What the view said since logTo(). A server on a pseudo-terminal cannot set DTR and RTS,
    // and the window says so 3 s after the open, whenever that falls: not the transfer's say.
    QStringList said() const
    {
        QStringList texts = w.messagesFrom(shown);
        texts.erase(std::remove_if(texts.begin(), texts.end(),
                                   [](const QString &text) {
                                       return text.startsWith(QLatin1String("DTR not changed"))
                                           || text.startsWith(QLatin1String("RTS not changed"));
                                   }),
                    texts.end());
        return texts;
    }

    LrzszDevice device;
    QScopedPointer<Ser2netServer> server;
    PortWindow w;
    int shown = 0;
};

} // namespace

void TestTransferMenus::initTestCase()
{
    env.reset(new TestEnvironment);
}

void TestTransferMenus::init()
{
    env->reset();
    files.reset(new QTemporaryDir);
    QVERIFY(files->isValid());
}

void TestTransferMenus::transfers_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("said");

    const struct
    {
        const char *action;
        QStringList command;
        const char *said;
    } ways[] = {
        {"actionSendXmodem", {"rx", "-c", "-b", "data file.bin"},
         "Sent data file.bin with XMODEM: 70,000 bytes"},
        {"actionSendYmodem", {"rb", "-b"}, "Sent data file.bin with YMODEM: 70,000 bytes"},
        {"actionSendZmodem", {"rz", "-b"}, "Sent data file.bin with ZMODEM: 70,000 bytes"},
        // XMODEM has no size: the padding of the last block stays.
        {"actionReceiveXmodem", {"sx", "-b", "data file.bin"},
         "Received got.bin with XMODEM: 70,016 bytes"},
        {"actionReceiveYmodem", {"sb", "-b", "data file.bin"},
         "Received data file.bin with YMODEM: 70,000 bytes"},
        {"actionReceiveZmodem", {"sz", "-b", "data file.bin"},
         "Received data file.bin with ZMODEM: 70,000 bytes"},
    };
    const char *lines[] = {"pseudo-terminal", "raw TCP", "RFC 2217"};
    for (int line = Pty; line <= Rfc2217; ++line) {
        for (const auto &way : ways) {
            QTest::addRow("%s, %s", way.action, lines[line])
                << line << QString::fromLatin1(way.action) << way.command
                << QString::fromUtf8(way.said);
        }
    }
}

// A 70,000-byte file both ways with each protocol: it arrives whole, the view shows the
// outcome and none of the protocol's bytes, and Log to File records every byte the device
// sent, 0xFF included.
void TestTransferMenus::transfers()
{
    QFETCH(int, line);
    QFETCH(QString, action);
    QFETCH(QStringList, command);
    QFETCH(QString, said);

    const bool sending = action.startsWith(QLatin1String("actionSend"));
    const QByteArray bytes = content(70000);
    TransferWindow t{Line(line)};
    const QString log = files->filePath("capture.log");
    t.logTo(log);
    const QString mine = files->filePath("data file.bin");
    if (sending) {
        writeFile(mine, bytes);
    } else {
        writeFile(t.device.filePath("data file.bin"), bytes);
    }
    const QByteArray name = action.toLatin1().mid(6); // "SendYmodem"
    const QString dialog = name.left(1).toLower() + name.mid(1) + QStringLiteral("Dialog");
    const QString target = action == QLatin1String("actionReceiveXmodem")
        ? files->filePath("got.bin")
        : files->path();
    t.choose(action.toLatin1().constData(), dialog.toLatin1().constData(),
             sending ? mine : target);
    t.startDevice(command);

    QVERIFY(t.waitForEnd());
    QTRY_COMPARE(t.said(), QStringList{said});
    QVERIFY(t.device.waitForExit());
    QCOMPARE(t.device.exitCode(), 0);
    if (sending) {
        const QString landed = t.device.filePath("data file.bin");
        QCOMPARE(readFile(landed).left(bytes.size()), bytes);
    } else if (action == QLatin1String("actionReceiveXmodem")) {
        QCOMPARE(readFile(target), bytes.leftJustified(70016, Xmodem::SUB));
    } else {
        QCOMPARE(readFile(mine), bytes);
    }
    // The capture has what the device sent, byte for byte.
    t.w.action("actionLogToFile")->trigger();
    QTRY_VERIFY(!t.w.action("actionLogToFile")->isChecked());
    QCOMPARE(readFile(log).size(), t.device.sentCount());
    // ZMODEM escapes some bytes on the wire; XMODEM and YMODEM carry them as they are.
    if (!sending && !action.endsWith(QLatin1String("Zmodem"))) {
        QVERIFY(readFile(log).contains(bytes.left(Xmodem::ShortBlock)));
    }
    // The line is free again.
    t.w.send(QStringLiteral("after"));
    QTRY_VERIFY(t.device.received().endsWith("after"));
}

// While a transfer waits for the device, the send line, a macro and Send File are refused
// with a message; Cancel in the progress dialog tells the device with CAN and frees the line.
void TestTransferMenus::lineHeld()
{
    Macro_t macro;
    macro.name = QStringLiteral("ping");
    macro.data = QStringLiteral("MACRO");
    {
        QScopedPointer<QSettings> store(Settings::instance()->openStore(Detect));
        writeMacros(store.data(), {macro});
    }
    TransferWindow t;
    const QString path = writeFile(files->filePath("data.bin"), content(1000));
    t.choose("actionSendYmodem", "sendYmodemDialog", path);
    QTRY_VERIFY(t.progress());
    QVERIFY(!t.w.action("actionReceiveXmodem")->isEnabled());

    const QString refused = QStringLiteral("Not sent: a file transfer is running");
    t.w.send(QStringLiteral("during"));
    click(sendButton(t.w.widget<QTableView>("tvMacros"), 0));
    QCOMPARE(t.said(), QStringList({refused, refused}));
    answerNextFileDialog(path);
    t.w.action("actionSendFile")->trigger();
    QTRY_COMPARE(t.said().size(), 3);
    QCOMPARE(t.said().last(),
             QStringLiteral("Cannot send data.bin: a file transfer is running"));

    t.clickCancel();
    QTRY_VERIFY(!t.progress());
    QCOMPARE(t.said().last(), QStringLiteral("YMODEM cancelled"));
    QTRY_VERIFY(t.device.received().endsWith(QByteArray(8, Xmodem::CAN)));
    QVERIFY(t.w.action("actionReceiveXmodem")->isEnabled());
    t.w.send(QStringLiteral("after"));
    QTRY_VERIFY(t.device.received().endsWith("after"));
    QCOMPARE(t.said().last(), QStringLiteral("Send: after"));
}

void TestTransferMenus::existingFile_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("said");
    QTest::addRow("keep both") << "Keep Both" << QStringList{"data (1).bin", "data.bin"}
                               << "Received data (1).bin with YMODEM: 5,000 bytes";
    QTest::addRow("replace") << "Replace" << QStringList{"data.bin"}
                             << "Received data.bin with YMODEM: 5,000 bytes";
    QTest::addRow("cancel") << "Cancel Transfer" << QStringList{"data.bin"}
                            << "Receiving data.bin with YMODEM cancelled after 0 of 5,000 bytes";
}

// A file of the name the sender gives is there already: the user is asked, and the file is
// never replaced without that.
void TestTransferMenus::existingFile()
{
    QFETCH(QString, button);
    QFETCH(QStringList, left);
    QFETCH(QString, said);

    const QByteArray bytes = content(5000);
    TransferWindow t;
    writeFile(t.device.filePath("data.bin"), bytes);
    const QByteArray before("what was there");
    writeFile(files->filePath("data.bin"), before);
    t.choose("actionReceiveYmodem", "receiveYmodemDialog", files->path());
    t.startDevice({"sb", "-b", "data.bin"});

    QMessageBox *question = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (question = t.w.window->findChild<QMessageBox *>("existingFileQuestion")), 20000);
    QCOMPARE(question->text(), QStringLiteral("data.bin is there already. Replace it?"));
    for (QAbstractButton *choice : question->buttons()) {
        if (choice->text() == button) {
            QTest::mouseClick(choice, Qt::LeftButton);
        }
    }
    QVERIFY(t.waitForEnd());
    // What lrzsz sends as it gives up may follow the message.
    QTRY_VERIFY(!t.said().isEmpty());
    QCOMPARE(t.said().first(), said);
    QCOMPARE(QDir(files->path()).entryList(QDir::Files), left);
    QCOMPARE(readFile(files->filePath("data.bin")), button == "Replace" ? bytes : before);
}

// The device's program is stopped half-way: lrzsz sends CAN, and the view says so.
void TestTransferMenus::cancelledByDevice()
{
    TransferWindow t;
    const QString path = writeFile(files->filePath("big.bin"), content(8 * 1024 * 1024));
    t.choose("actionSendYmodem", "sendYmodemDialog", path);
    t.startDevice({"rb", "-b"});
    QTRY_VERIFY_WITH_TIMEOUT(t.progress()->labelText().startsWith("big.bin: "), 20000);
    t.device.interrupt();
    QVERIFY(t.waitForEnd());
    QCOMPARE(t.said(), QStringList{"YMODEM cancelled by the device"});
}

// The device goes away half-way: the port closes and the transfer fails with it.
void TestTransferMenus::deviceGoesAway()
{
    QScopedPointer<TransferWindow> t(new TransferWindow);
    t->w.action("actionReconnect")->trigger(); // no waiting for it to come back
    t->choose("actionReceiveXmodem", "receiveXmodemDialog", files->filePath("got.bin"));
    QTRY_VERIFY(t->progress());
    t->device.goAway();
    QVERIFY(t->waitForEnd());
    QCOMPARE(t->said().mid(1), QStringList({"Port closed", "XMODEM failed: the port closed"}));
    QVERIFY(!QFile::exists(files->filePath("got.bin")));
}

void TestTransferMenus::closeDuringTransfer_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addRow("keep going") << false;
    QTest::addRow("cancel and close") << true;
}

// Quitting while a transfer runs asks first: kept, the window stays and the transfer goes on;
// cancelled, the device hears CAN and the window closes.
void TestTransferMenus::closeDuringTransfer()
{
    QFETCH(bool, cancel);

    TransferWindow t;
    const QString path = writeFile(files->filePath("data.bin"), content(1000));
    t.choose("actionSendXmodem", "sendXmodemDialog", path);
    QTRY_VERIFY(t.progress());
    QString asked;
    whenDialogShows([&asked, cancel](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        QVERIFY(box);
        asked = box->text();
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == (cancel ? "Cancel and Close" : "Keep Going")) {
                QTest::mouseClick(button, Qt::LeftButton);
            }
        }
    });
    t.w.action("actionQuit")->trigger();
    QCOMPARE(asked, QStringLiteral("The XMODEM transfer waits for the device. Cancel it?"));
    QCOMPARE(t.w.window->isVisible(), !cancel);
    QTRY_COMPARE(bool(t.progress()), !cancel);
    if (!cancel) {
        t.clickCancel(); // so that the window closes without asking at the end
    }
    QTRY_VERIFY(t.device.received().endsWith(QByteArray(8, Xmodem::CAN)));
}

// Without lrzsz the ZMODEM actions are greyed, and their tips name the package.
void TestTransferMenus::withoutLrzsz()
{
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(empty.path()));
    PtyDevice device;
    PortWindow w;
    qputenv("PATH", path);
    w.openOn(device.path());
    QTRY_COMPARE(w.lastMessage(), QStringLiteral("Port open ok"));
    QVERIFY(w.action("actionSendYmodem")->isEnabled());
    for (const char *name : {"actionSendZmodem", "actionReceiveZmodem"}) {
        QAction *action = w.action(name);
        QVERIFY(!action->isEnabled());
        QVERIFY2(action->toolTip().contains("lrzsz"), qPrintable(action->toolTip()));
    }
}

QTEST_MAIN(TestTransferMenus)
#include "tst_transfermenus.moc"
