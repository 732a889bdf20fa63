#include "terminalview.h"

#include "portwindow.h"
#include "testenv.h"

#include <QInputDialog>
#include <QMenu>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>

// View > Terminal in the main window, driven as a user drives it, against a pseudo-terminal
// that plays the device and against a real shell.
class TestTerminalMode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void shellThroughTheWindow();
    void menuKeysGoToTheDevice();
    void hexModeLeavesIt();
    void keptAcrossStarts();
    void followsFontAndScrollbackLimit();

private:
    QScopedPointer<TestEnvironment> env;
};

void TestTerminalMode::initTestCase()
{
    env.reset(new TestEnvironment);
}

void TestTerminalMode::init()
{
    env->reset();
}

namespace {

TerminalView *terminalOf(const PortWindow &w)
{
    return w.widget<TerminalView>("terminalView");
}

// Turns terminal mode on with its key, as a user does, and waits for the screen. A first start
// is in hex mode, where there is no terminal: Ascii first.
void turnOn(PortWindow &w)
{
    click(w.widget<QRadioButton>("rbAscii"));
    QTest::keyClick(w.window.data(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(terminalOf(w)->isVisible());
    QTRY_VERIFY(terminalOf(w)->hasFocus());
}

} // namespace

void TestTerminalMode::shellThroughTheWindow()
{
    QTemporaryDir folder;
    const QString link = folder.filePath(QStringLiteral("board"));
    QProcess socat;
    socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PS1"), QStringLiteral("$ "));
    environment.insert(QStringLiteral("ENV"), QString());
    socat.setProcessEnvironment(environment);
    socat.start(QStringLiteral("socat"), {QStringLiteral("PTY,link=%1,raw,echo=0").arg(link),
                                          QStringLiteral("EXEC:sh -i,pty,setsid,ctty,sane,stderr")});
    QVERIFY(socat.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(link), 20000);

    PortWindow w;
    w.openOn(link);
    QTRY_VERIFY(w.window->serialPort().isOpen());
    auto *log = w.widget<QPlainTextEdit>("log");
    QCOMPARE(w.action("actionTerminal")->isChecked(), false);
    QVERIFY(log->isVisible());
    QVERIFY(!terminalOf(w)->isVisible());

    turnOn(w);
    QVERIFY(w.action("actionTerminal")->isChecked());
    QVERIFY(!log->isVisible());
    // The prompt came before the screen did: Enter brings another, and typing waits for it.
    QTest::keyClick(terminalOf(w), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(terminalOf(w)->screenText().trimmed().section(QLatin1Char('\n'), -1),
                              QStringLiteral("$"), 30000);
    QTest::keyClicks(terminalOf(w), QStringLiteral("echo $((6*7))"));
    QTest::keyClick(terminalOf(w), Qt::Key_Return);
    // The line discipline echoes what is typed at once, before the shell prompts again, so
    // on a busy machine the answer may follow a late prompt on its line.
    const QRegularExpression answer(QStringLiteral("^(\\$ )?42$"),
                                    QRegularExpression::MultilineOption);
    QTRY_VERIFY2_WITH_TIMEOUT(terminalOf(w)->screenText().contains(answer),
                              qPrintable(terminalOf(w)->screenText()), 30000);

    // The view received it all underneath and shows it once the terminal goes.
    QTest::keyClick(terminalOf(w), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(log->isVisible());
    QVERIFY(!terminalOf(w)->isVisible());
    QTRY_VERIFY(w.paragraphs().join(QLatin1Char('\n')).contains(QLatin1String("42")));

    w.clickOpen();
    QTRY_VERIFY(!w.window->serialPort().isOpen());
    socat.terminate();
    socat.waitForFinished();
}

// Ctrl+O opens and closes the port, Ctrl+F finds, F3 finds the next, Ctrl+C copies: while
// the screen has the focus they are the device's keys. Ctrl+Shift+T stays the window's.
void TestTerminalMode::menuKeysGoToTheDevice()
{
    PtyDevice device;
    PortWindow w;
    w.openOn(device.path());
    QTRY_VERIFY(w.window->serialPort().isOpen());
    turnOn(w);
    TerminalView *terminal = terminalOf(w);
    QTest::keyClick(terminal, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(terminal, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(terminal, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(terminal, Qt::Key_F3);
    QTest::keyClicks(terminal, QStringLiteral("ls"));
    QTest::keyClick(terminal, Qt::Key_Return);
    QTest::keyClick(terminal, Qt::Key_Up);
    const QByteArray expected("\x0f\x06\x03\x1bORls\r\x1b[A");
    QCOMPARE(device.readAtLeast(expected.size()), expected);
    QVERIFY(w.window->serialPort().isOpen());
    QVERIFY(!w.widget<QWidget>("findBar") || !w.widget<QWidget>("findBar")->isVisible());

    // What the device sends shows on the screen, its answers go back.
    QVERIFY(device.write("\x1b[2J\x1b[Hlogin: \x1b[6n"));
    QTRY_COMPARE(terminal->screenText().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("login:"));
    QCOMPARE(device.readAtLeast(6), QByteArray("\x1b[1;8R"));
}

void TestTerminalMode::hexModeLeavesIt()
{
    PortWindow w;
    QAction *action = w.action("actionTerminal");
    turnOn(w);
    click(w.widget<QRadioButton>("rbHex"));
    QVERIFY(!action->isChecked());
    QVERIFY(!action->isEnabled());
    QVERIFY(!terminalOf(w)->isVisible());
    QVERIFY(w.widget<QPlainTextEdit>("log")->isVisible());
    // Its key does nothing in hex mode.
    QTest::keyClick(w.window.data(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!action->isChecked());
    click(w.widget<QRadioButton>("rbAscii"));
    QVERIFY(action->isEnabled());
    QVERIFY(!action->isChecked());
}

void TestTerminalMode::keptAcrossStarts()
{
    {
        PortWindow w;
        turnOn(w);
    }
    PortWindow again;
    QVERIFY(again.action("actionTerminal")->isChecked());
    QTRY_VERIFY(terminalOf(again)->isVisible());
    QVERIFY(!again.widget<QPlainTextEdit>("log")->isVisible());
}

void TestTerminalMode::followsFontAndScrollbackLimit()
{
    PortWindow w;
    auto *log = w.widget<QPlainTextEdit>("log");
    QCOMPARE(terminalOf(w)->font().family(), log->font().family());
    QCOMPARE(terminalOf(w)->palette().color(QPalette::Base), log->palette().color(QPalette::Base));

    whenDialogShows([](QWidget *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        QVERIFY(input);
        auto *spin = input->findChild<QSpinBox *>();
        QVERIFY(spin);
        spin->selectAll();
        QTest::keyClicks(spin, QStringLiteral("2500"));
        QTest::keyClick(spin, Qt::Key_Return);
    });
    w.action("actionScrollback")->trigger();
    QTRY_COMPARE(terminalOf(w)->scrollbackLimit(), 2500);
}

QTEST_MAIN(TestTerminalMode)
#include "tst_terminalmode.moc"
