#include "macrostore.h"
#include "pacer.h"
#include "settings.h"

#include "portwindow.h"
#include "session.h"
#include "testenv.h"

#include <QBuffer>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>

// Paced sending: the send line, a macro, pasted lines and Send File going out at the pace the
// user set in Send > Pacing…, to a pseudo-terminal that plays a slow device.
class TestPacing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void lines_data();
    void lines();
    void dialog();
    void charDelay();
    void waitsForPrompt_data();
    void waitsForPrompt();
    void promptNeverComes();
    void cancel();
    void paste_data();
    void paste();
    void pacedFile();

private:
    void store(const Pacing &pacing);

    QScopedPointer<TestEnvironment> env;
};

namespace {

// A window with its port open on a pseudo-terminal; messages count from the open on.
struct PacedWindow
{
    PacedWindow()
    {
        click(w.widget<QAbstractButton>("rbAscii"));
        w.openOn(device.path());
        QTRY_COMPARE(w.lastMessage(), QStringLiteral("Port open ok"));
        shown = w.paragraphs().size();
    }

    // A test that failed half-way leaves no send for the window to ask about as it closes.
    ~PacedWindow() { w.window->session()->pacedSender()->cancel(); }

    QProgressDialog *progress(const char *name = "pacedProgress") const
    {
        return w.window->findChild<QProgressDialog *>(QLatin1String(name));
    }

    QStringList said() const { return w.messagesFrom(shown); }

    PtyDevice device;
    PortWindow w;
    int shown = 0;
};

Pacing waitingFor(const QString &prompt, int timeoutMs = 60000)
{
    Pacing pacing;
    pacing.waitFor = prompt;
    pacing.waitTimeoutMs = timeoutMs;
    return pacing;
}

} // namespace

void TestPacing::initTestCase()
{
    qRegisterMetaType<Pacer::Outcome>();
    env.reset(new TestEnvironment);
}

void TestPacing::init()
{
    env->reset();
}

// What the next window starts with.
void TestPacing::store(const Pacing &pacing)
{
    QScopedPointer<QSettings> settings(Settings::instance()->openStore(Detect));
    pacing.save(settings.data());
}

void TestPacing::lines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addRow("line feeds") << QByteArray("one\ntwo\nthree")
                                << QByteArray() << QByteArrayList{"one\n", "two\n", "three"};
    QTest::addRow("the send line's CR") << QByteArray("one\rtwo\n3\r") << QByteArray("\r")
                                        << QByteArrayList{"one\r", "two\n", "3\r"};
    QTest::addRow("the send line's CR LF")
        << QByteArray("one\r\ntwo\r\n") << QByteArray("\r\n")
        << QByteArrayList{"one\r\n", "two\r\n"};
    QTest::addRow("no line end at all") << QByteArray("one") << QByteArray()
                                        << QByteArrayList{"one"};
}

// The pacer ends a line after each LF and after the send line's ending, and waits for the
// prompt between lines, never after the last.
void TestPacing::lines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, lineEnd);
    QFETCH(QByteArrayList, lines);

    Pacer pacer;
    pacer.setPacing(waitingFor(QStringLiteral("> ")), "> ");
    QByteArrayList sent;
    connect(&pacer, &Pacer::output, this, [&sent](const QByteArray &data) { sent << data; });
    QSignalSpy finished(&pacer, &Pacer::finished);
    auto *source = new QBuffer;
    source->setData(bytes);
    source->open(QIODevice::ReadOnly);
    pacer.start(source, QStringLiteral("test"), lineEnd);
    for (int line = 1; line < lines.size(); ++line) {
        QTRY_COMPARE(sent, lines.mid(0, line));
        QCOMPARE(pacer.waitingAfter(), line);
        pacer.feed("x> y");
    }
    QTRY_COMPARE(sent, lines);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().value<Pacer::Outcome>(), Pacer::Done);
}

// Send > Pacing… sets the four values; "Paced" shows while any of them paces, and they are
// there again in the next window.
void TestPacing::dialog()
{
    {
        PacedWindow p;
        auto *paced = p.w.widget<QLabel>("lblPaced");
        QVERIFY(!paced->isVisible());
        whenDialogShows([](QWidget *dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("pacingDialog"));
            const std::pair<const char *, const char *> values[] = {
                {"sbCharDelay", "10"}, {"sbLineDelay", "250"}, {"sbWaitTimeout", "3000"}};
            auto *waitFor = dialog->findChild<QLineEdit *>("leWaitFor");
            waitFor->setFocus();
            QTest::keyClicks(waitFor, "=> ");
            for (const auto &value : values) {
                auto *box = dialog->findChild<QSpinBox *>(value.first);
                box->setFocus();
                box->selectAll();
                QTest::keyClicks(box, value.second);
            }
            auto *ok = dialog->findChild<QDialogButtonBox *>("bbPacing")
                           ->button(QDialogButtonBox::Ok);
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        p.w.action("actionPacing")->trigger();
        QVERIFY(paced->isVisible());
        QCOMPARE(paced->text(), QStringLiteral("Paced"));
    }
    QScopedPointer<QSettings> settings(Settings::instance()->openStore(Detect));
    Pacing saved;
    saved.restore(*settings);
    Pacing expected;
    expected.charDelayMs = 10;
    expected.lineDelayMs = 250;
    expected.waitFor = QStringLiteral("=> ");
    expected.waitTimeoutMs = 3000;
    QVERIFY(saved == expected);
    PortWindow again;
    QVERIFY(again.widget<QLabel>("lblPaced")->isVisible());
}

// Each byte waits its turn: the last cannot arrive before the delays after the others have
// passed, however busy the machine.
void TestPacing::charDelay()
{
    Pacing pacing;
    pacing.charDelayMs = 40;
    store(pacing);
    PacedWindow p;
    QElapsedTimer clock;
    clock.start();
    p.w.send(QStringLiteral("abcdef"));
    QCOMPARE(p.said(), QStringList{"Send: abcdef"});
    QCOMPARE(p.device.readAtLeast(6, 20000), QByteArray("abcdef"));
    QVERIFY2(clock.elapsed() >= 5 * 40, qPrintable(QString::number(clock.elapsed())));
}

void TestPacing::waitsForPrompt_data()
{
    QTest::addColumn<bool>("earlyPrompt");
    QTest::addRow("prompt after each line") << false;
    // What the device printed before the line went out answers nothing.
    QTest::addRow("a prompt came before the line") << true;
}

// A device that prints its prompt late gets the next line only once the prompt is there; the
// progress says what the send waits for.
void TestPacing::waitsForPrompt()
{
    QFETCH(bool, earlyPrompt);

    store(waitingFor(QStringLiteral("=> ")));
    PacedWindow p;
    if (earlyPrompt) {
        p.device.write("=> ");
        QTRY_VERIFY(p.w.paragraphs().last().contains("=> "));
    }
    p.w.send(QStringLiteral("one\\ntwo\\nthree"));
    QCOMPARE(p.device.readUntil("\n", 1), QByteArray("one\n"));
    QTRY_VERIFY(p.progress() && p.progress()->isVisible());
    QTRY_VERIFY(p.progress()->labelText().endsWith("Waiting for \"=> \" after line 1"));
    QCOMPARE(p.device.readAvailable(), QByteArray());
    // Half a prompt is no prompt.
    p.device.write("=");
    QTRY_VERIFY(p.w.paragraphs().last().endsWith("="));
    QCOMPARE(p.device.readAtLeast(1, 200), QByteArray());
    p.device.write("> ");
    QCOMPARE(p.device.readUntil("\n", 1), QByteArray("two\n"));
    p.device.write("\r\n=> ");
    QCOMPARE(p.device.readAtLeast(5), QByteArray("three"));
    QTRY_VERIFY(!p.progress());
    QVERIFY(p.said().contains(QStringLiteral("Send: one\\ntwo\\nthree")));
    p.w.send(QStringLiteral("after"));
    QCOMPARE(p.device.readAtLeast(5), QByteArray("after"));
}

void TestPacing::promptNeverComes()
{
    store(waitingFor(QStringLiteral("=> "), 300));
    PacedWindow p;
    p.w.send(QStringLiteral("one\\ntwo\\n"));
    QCOMPARE(p.device.readUntil("\n", 1), QByteArray("one\n"));
    QTRY_COMPARE(p.said().last(),
                 QStringLiteral("No \"=> \" after line 1 of the send line: sending stopped"));
    QCOMPARE(p.device.readAvailable(), QByteArray());
    p.w.send(QStringLiteral("after"));
    QCOMPARE(p.device.readAtLeast(5), QByteArray("after"));
}

// Cancel in the progress dialog stops at once; meanwhile a macro is refused, as during Send
// File.
void TestPacing::cancel()
{
    Macro_t macro;
    macro.name = QStringLiteral("ping");
    macro.data = QStringLiteral("MACRO");
    {
        QScopedPointer<QSettings> settings(Settings::instance()->openStore(Detect));
        writeMacros(settings.data(), {macro});
    }
    Pacing pacing;
    pacing.charDelayMs = 200;
    store(pacing);
    PacedWindow p;
    p.w.send(QStringLiteral("0123456789"));
    QTRY_VERIFY(p.progress() && p.progress()->isVisible());
    click(sendButton(p.w.widget<QTableView>("tvMacros"), 0));
    QCOMPARE(p.said().last(), QStringLiteral("Not sent: a paced send is going out"));
    QTest::mouseClick(p.progress()->findChild<QPushButton *>(), Qt::LeftButton);
    QTRY_VERIFY(p.said().last().startsWith("Sending the send line cancelled after "));
    QVERIFY(p.said().last().endsWith(" of 10 bytes"));
    const QByteArray arrived = p.device.readAvailable();
    QVERIFY(arrived.size() < 10);
    QVERIFY(QByteArray("0123456789").startsWith(arrived));
    QTRY_VERIFY(!p.progress());
}

void TestPacing::paste_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QByteArray>("sent");

    QString twelve;
    QByteArray twelveSent;
    for (int i = 1; i <= 12; ++i) {
        twelve += QStringLiteral("line %1\r\n").arg(i);
        twelveSent += QStringLiteral("line %1\r\n").arg(i).toLatin1();
    }
    QTest::addRow("three lines go at once")
        << "reset\nprintenv\nboot" << false << false
        << QByteArray("reset\r\nprintenv\r\nboot\r\n");
    QTest::addRow("twelve lines, sent") << twelve << true << true << twelveSent;
    QTest::addRow("twelve lines, not sent") << twelve << true << false << QByteArray();
}

// Lines pasted into the send line go out as lines, each with the line ending; more than five
// only when the user says so.
void TestPacing::paste()
{
    QFETCH(QString, clipboard);
    QFETCH(bool, asked);
    QFETCH(bool, yes);
    QFETCH(QByteArray, sent);

    PacedWindow p;
    p.w.action("actionTxEolCrLf")->trigger();
    QString question;
    if (asked) {
        whenDialogShows([&question, yes](QWidget *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            question = box->text();
            QTest::mouseClick(box->button(yes ? QMessageBox::Yes : QMessageBox::No),
                              Qt::LeftButton);
        });
    }
    p.w.type("cbSend", QStringLiteral("typed"));
    QGuiApplication::clipboard()->setText(clipboard);
    QLineEdit *line = p.w.widget<QComboBox>("cbSend")->lineEdit();
    QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(question, asked ? QStringLiteral("Send 12 lines?") : QString());
    if (sent.isEmpty()) {
        QCOMPARE(line->text(), QStringLiteral("typed"));
        QCOMPARE(p.device.readAtLeast(1, 200), QByteArray());
        return;
    }
    // What was typed before the paste begins the first line.
    sent.prepend("typed");
    QCOMPARE(p.device.readAtLeast(sent.size()), sent);
    QCOMPARE(line->text(), QString());
    QCOMPARE(p.said().size(), sent.count('\n'));
    QVERIFY(p.said().first().startsWith("Send: typed"));
}

// Send File goes paced too, behind the same progress dialog as an unpaced one.
void TestPacing::pacedFile()
{
    Pacing pacing;
    pacing.lineDelayMs = 100;
    store(pacing);
    QTemporaryDir folder;
    const QString path = folder.filePath("script.txt");
    const QByteArray bytes("setenv a 1\nsetenv b 2\nsaveenv\nreset\n");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    PacedWindow p;
    QElapsedTimer clock;
    clock.start();
    p.w.action("actionSendFile")->trigger();
    answerFileDialog(p.w.window.data(), "sendFileDialog", path);
    QTRY_VERIFY(p.progress("sendFileProgress"));
    QCOMPARE(p.device.readAtLeast(bytes.size(), 20000), bytes);
    QVERIFY(clock.elapsed() >= 3 * 100);
    QTRY_COMPARE(p.said(),
                 QStringList{QStringLiteral("Sent %1 bytes from script.txt").arg(bytes.size())});
    QTRY_VERIFY(!p.progress("sendFileProgress"));
}

QTEST_MAIN(TestPacing)
#include "tst_pacing.moc"
