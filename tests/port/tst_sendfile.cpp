#include "filesender.h"
#include "localport.h"
#include "macrostore.h"
#include "settings.h"

#include "portwindow.h"
#include "testenv.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalMapper>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Send File…: a real file in a temporary folder goes to a pseudo-terminal that plays the
// device, chosen in the file dialog and watched in the progress dialog as a user does.
class TestSendFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void byteIdentical();
    void cancel();
    void nothingLandsInside();
    void closeWhileSending();
    void portVanishes();
    void emptyFile();
    void unsendable_data();
    void unsendable();

private:
    QString writeFile(const QString &name, const QByteArray &bytes);
    void answerClose(PortWindow &w, bool cancelSend);

    QScopedPointer<TestEnvironment> env;
    QScopedPointer<QTemporaryDir> files;
};

void TestSendFile::initTestCase()
{
    qRegisterMetaType<FileSender::Outcome>();
    env.reset(new TestEnvironment);
}

void TestSendFile::init()
{
    env->reset();
    files.reset(new QTemporaryDir);
    QVERIFY(files->isValid());
}

QString TestSendFile::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = files->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qWarning("cannot write %s", qPrintable(path));
    }
    return path;
}

namespace {

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// A window with its port open on a pseudo-terminal that plays the device: where each send
// starts. Its messages count from the open on.
struct SendingWindow
{
    explicit SendingWindow(bool reconnect = true)
    {
        if (!reconnect) {
            w.action("actionReconnect")->trigger();
        }
        w.openOn(device.path());
        shown = w.paragraphs().size();
    }

    // The file dialog opens from the menu; the path is typed into its name field and Enter
    // pressed, as a user does.
    void pick(const QString &path)
    {
        QAction *send = w.action("actionSendFile");
        QVERIFY(send->isEnabled());
        send->trigger();
        answerFileDialog(w.window.data(), "sendFileDialog", path);
    }

    QProgressDialog *progress() const
    {
        return w.window->findChild<QProgressDialog *>(QStringLiteral("sendFileProgress"));
    }

    QStringList said() const { return w.messagesFrom(shown); }

    PtyDevice device;
    PortWindow w;
    int shown = 0;
};

} // namespace

void TestSendFile::byteIdentical()
{
    const QByteArray bytes = randomBytes(10 * 1024 * 1024);
    SendingWindow s;
    s.pick(writeFile(QStringLiteral("firmware.bin"), bytes));
    QVERIFY(s.progress() && s.progress()->isVisible());
    QVERIFY(!s.w.action("actionSendFile")->isEnabled());

    const QByteArray arrived = s.device.readAtLeast(bytes.size(), 300000);
    QCOMPARE(arrived.size(), bytes.size());
    QVERIFY(arrived == bytes);
    QTRY_COMPARE(s.said(), QStringList{QStringLiteral("Sent %1 bytes from firmware.bin")
                                           .arg(QLocale().toString(bytes.size()))});
    QTRY_VERIFY(!s.progress());
    QVERIFY(s.w.action("actionSendFile")->isEnabled());
}

// The device reads nothing, so the transfer stalls once the queues are full and the progress
// says so; Cancel in the progress dialog ends it, and what had gone out is the start of the
// file.
void TestSendFile::cancel()
{
    const QByteArray bytes = randomBytes(1024 * 1024);
    SendingWindow s;
    s.pick(writeFile(QStringLiteral("big.bin"), bytes));
    QProgressDialog *dialog = s.progress();
    QVERIFY(dialog);
    QTRY_VERIFY2_WITH_TIMEOUT(dialog->labelText().endsWith(QStringLiteral(", stalled")),
                              qPrintable(dialog->labelText()), 20000);
    auto *cancel = dialog->findChild<QPushButton *>();
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);

    QTRY_COMPARE(s.said().size(), 1);
    const QString said = s.said().first();
    QVERIFY2(said.startsWith("Sending big.bin cancelled after ")
                 && said.endsWith(QStringLiteral(" of %1 bytes")
                                      .arg(QLocale().toString(bytes.size()))),
             qPrintable(said));
    const QByteArray arrived = s.device.readAvailable();
    QVERIFY(arrived.size() < bytes.size());
    QVERIFY(bytes.startsWith(arrived));
    QVERIFY(s.w.window->serialPort().isOpen());
    QTRY_VERIFY(!s.progress());
}

// While a file goes out, the send line, a macro's button and a repeating macro are refused
// with a message rather than put between the file's bytes; the repeat's failures are counted
// as any repeat's are. Once the file is through, sending works again.
void TestSendFile::nothingLandsInside()
{
    Macro_t macro;
    macro.name = QStringLiteral("ping");
    macro.data = QStringLiteral("MACRO");
    macro.interval = 1;
    {
        QScopedPointer<QSettings> store(Settings::instance()->openStore(Detect));
        writeMacros(store.data(), {macro});
    }
    const QByteArray bytes = randomBytes(1024 * 1024);
    SendingWindow s;
    s.pick(writeFile(QStringLiteral("big.bin"), bytes));
    QVERIFY(s.progress());

    PortWindow &w = s.w;
    const QString refused = QStringLiteral("Not sent: a file is being sent");
    w.send(QStringLiteral("during"));
    QCOMPARE(s.said(), QStringList{refused});
    auto *macros = w.widget<QTableView>("tvMacros");
    click(sendButton(macros, 0));
    QCOMPARE(s.said(), QStringList({refused, refused}));
    QSignalSpy ticks(w.window->findChild<QSignalMapper *>(QStringLiteral("timerMapper")),
                     &QSignalMapper::mappedInt);
    clickRow(macros, 0);
    click(w.widget<QAbstractButton>("pbRepeat"));
    QTRY_VERIFY(ticks.count() >= 5);
    click(w.widget<QAbstractButton>("pbRepeat"));
    QCOMPARE(s.said(), QStringList({refused, refused, refused,
                                    QStringLiteral("%1 more repeated sends failed")
                                        .arg(ticks.count() - 1)}));

    const QByteArray arrived = s.device.readAtLeast(bytes.size(), 300000);
    QCOMPARE(arrived.size(), bytes.size());
    QVERIFY(arrived == bytes);
    QTRY_COMPARE(w.lastMessage(), QStringLiteral("Sent %1 bytes from big.bin")
                                      .arg(QLocale().toString(bytes.size())));
    w.send(QStringLiteral("after"));
    QCOMPARE(s.device.readAtLeast(5), QByteArray("after"));
    QCOMPARE(w.lastMessage(), QStringLiteral("Send: after"));
}

// Answers the question the window asks when it is closed during a send, as a user does.
void TestSendFile::answerClose(PortWindow &w, bool cancelSend)
{
    QString asked;
    QTimer answer;
    connect(&answer, &QTimer::timeout, w.window.data(), [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            return;
        }
        answer.stop();
        asked = box->text();
        const QString text = cancelSend ? QStringLiteral("Cancel Send and Close")
                                        : QStringLiteral("Keep Sending");
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
            }
        }
    });
    answer.start(20);
    w.action("actionQuit")->trigger();
    QVERIFY2(asked.startsWith(QStringLiteral("big.bin is still being sent")), qPrintable(asked));
}

// Quitting while a file goes out asks first: kept, the window stays and the file goes on;
// cancelled, the send ends as Cancel ends it and the window closes.
void TestSendFile::closeWhileSending()
{
    const QByteArray bytes = randomBytes(1024 * 1024);
    SendingWindow s;
    s.pick(writeFile(QStringLiteral("big.bin"), bytes));
    QVERIFY(s.progress());

    answerClose(s.w, false);
    QVERIFY(s.w.window->isVisible());
    QVERIFY(s.progress());
    QVERIFY(s.said().isEmpty());
    const QByteArray start = s.device.readAtLeast(100000);
    QVERIFY(bytes.startsWith(start));

    answerClose(s.w, true);
    QVERIFY(!s.w.window->isVisible());
    const QStringList said = s.said();
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().startsWith("Sending big.bin cancelled after "), qPrintable(said.first()));
    QTRY_VERIFY(!s.progress());
    QVERIFY(bytes.startsWith(start + s.device.readAvailable()));
}

void TestSendFile::portVanishes()
{
    SendingWindow s(false);
    s.pick(writeFile(QStringLiteral("big.bin"), randomBytes(1024 * 1024)));
    QVERIFY(s.progress());
    s.device.closeMaster();
    QTRY_VERIFY(!s.w.window->serialPort().isOpen());
    const QStringList said = s.said();
    QVERIFY2(said.first().startsWith("Sending big.bin failed after ")
                 && said.first().endsWith(QStringLiteral(" of %1 bytes: the port closed")
                                              .arg(QLocale().toString(1024 * 1024))),
             qPrintable(said.join('|')));
    QCOMPARE(said.last(), QStringLiteral("Port closed"));
    QTRY_VERIFY(!s.progress());
    QVERIFY(!s.w.action("actionSendFile")->isEnabled());
}

// An empty file is said in the view, and the port stays as it was.
void TestSendFile::emptyFile()
{
    SendingWindow s;
    s.pick(writeFile(QStringLiteral("empty.bin"), QByteArray()));
    QCOMPARE(s.said(), QStringList{QStringLiteral("Cannot send empty.bin: the file is empty")});
    QVERIFY(!s.progress());
    QVERIFY(s.w.window->serialPort().isOpen());
    QVERIFY(s.w.action("actionSendFile")->isEnabled());
    QCOMPARE(s.device.readAvailable(), QByteArray());
}

void TestSendFile::unsendable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("portOpen");

    QTest::newRow("missing") << "gone.bin" << true;
    QTest::newRow("a folder") << "folder" << true;
    // Opening one blocked the window until something wrote into it.
    QTest::newRow("a FIFO") << "fifo" << true;
    QTest::newRow("empty") << "empty.bin" << true;
    QTest::newRow("port closed") << "data.bin" << false;
}

// The dialog lets no one choose some of these, but a file can go between choice and send.
void TestSendFile::unsendable()
{
    QFETCH(QString, name);
    QFETCH(bool, portOpen);

    writeFile(QStringLiteral("empty.bin"), QByteArray());
    writeFile(QStringLiteral("data.bin"), QByteArray("data"));
    QVERIFY(QDir(files->path()).mkdir(QStringLiteral("folder")));
    QCOMPARE(::mkfifo(QFile::encodeName(files->filePath(QStringLiteral("fifo"))).constData(),
                      0600),
             0);
    PtyDevice device;
    LocalPort port;
    port.setPortName(device.path());
    QVERIFY(!portOpen || port.open(QIODevice::ReadWrite));
    FileSender sender(port);
    QSignalSpy finished(&sender, &FileSender::finished);
    QVERIFY(!sender.start(files->filePath(name)));
    QVERIFY(!sender.errorString().isEmpty());
    QVERIFY(!sender.isSending());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(device.readAvailable(), QByteArray());
}

QTEST_MAIN(TestSendFile)
#include "tst_sendfile.moc"
