#include "portwindow.h"
#include "testenv.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStatusBar>

// Scripts run from the Script menu of a window whose port is a pseudo-terminal the test
// plays, as a user runs them: the file picked in the dialog, the menu's entries clicked.
class TestScriptMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void runFromMenu();
    void endlessLoopStopped();
    void printInTerminalMode();
    void recentScripts();

private:
    QString writeScript(const QString &name, const QByteArray &source);
    void runScript(PortWindow &w, const QString &path);

    QScopedPointer<TestEnvironment> env;
    QScopedPointer<QTemporaryDir> files;
};

void TestScriptMenu::initTestCase()
{
    env.reset(new TestEnvironment);
}

void TestScriptMenu::init()
{
    env->reset();
    files.reset(new QTemporaryDir);
    QVERIFY(files->isValid());
}

QString TestScriptMenu::writeScript(const QString &name, const QByteArray &source)
{
    QFile file(files->filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(source) != source.size()) {
        return QString();
    }
    return file.fileName();
}

void TestScriptMenu::runScript(PortWindow &w, const QString &path)
{
    QAction *run = w.action("actionRunScript");
    QVERIFY(run && run->isEnabled());
    run->trigger();
    answerFileDialog(w.window.data(), "runScriptDialog", path);
}

// The script talks to the device, prints into the view and sets the rate, which the window
// shows where the user sets it.
void TestScriptMenu::runFromMenu()
{
    PtyDevice device;
    PortWindow w;
    w.openOn(device.path());
    const QString path = writeScript(QStringLiteral("ask.lua"), R"lua(
        port.send("ping\r")
        print("got " .. port.readline())
        port.set{baud = 57600}
    )lua");
    QVERIFY(!w.action("actionStopScript")->isEnabled());
    runScript(w, path);
    QCOMPARE(device.readUntil("\r", 1), QByteArray("ping\r"));
    QVERIFY(w.action("actionStopScript")->isEnabled());
    QVERIFY(!w.action("actionRunScript")->isEnabled());
    device.write("pong\r\n");
    QTRY_COMPARE(w.lastMessage(), QStringLiteral("Script ask.lua ended"));
    QVERIFY(w.paragraphs().contains(QStringLiteral("Script ask.lua started")));
    QVERIFY(w.paragraphs().contains(QStringLiteral("got pong")));
    QVERIFY(!w.action("actionStopScript")->isEnabled());
    QVERIFY(w.action("actionRunScript")->isEnabled());
    QCOMPARE(device.outputSpeed(), speed_t(B57600));
    QCOMPARE(w.widget<QComboBox>("cbBaud")->currentText(), QStringLiteral("57600"));
    QVERIFY(w.widget<QLabel>("lblLineSettings")->text().startsWith(QLatin1String("57600 8N1")));
}

// While a script computes without end, the window takes typing, sends what is typed, and its
// timers fire; Stop Script ends the script at once.
void TestScriptMenu::endlessLoopStopped()
{
    PtyDevice device;
    PortWindow w;
    w.openOn(device.path());
    runScript(w, writeScript(QStringLiteral("loop.lua"), "while true do end"));
    QTRY_VERIFY(w.paragraphs().contains(QStringLiteral("Script loop.lua started")));
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);
    w.send(QStringLiteral("typed\\r"));
    QCOMPARE(device.readUntil("\r", 1), QByteArray("typed\r"));
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 5, 20000);
    QVERIFY(w.action("actionStopScript")->isEnabled());
    w.action("actionStopScript")->trigger();
    QTRY_COMPARE(w.lastMessage(), QStringLiteral("Script loop.lua stopped"));
    QVERIFY(!w.action("actionStopScript")->isEnabled());
    QVERIFY(w.action("actionRunScript")->isEnabled());
}

// The terminal screen hides the view: what the script prints shows in the status bar too,
// and is in the view once the terminal goes.
void TestScriptMenu::printInTerminalMode()
{
#ifdef TARNWICK_NO_TERMINAL
    QSKIP("a build without terminal mode");
#endif
    PtyDevice device;
    PortWindow w;
    w.openOn(device.path());
    click(w.widget<QRadioButton>("rbAscii"));
    w.action("actionTerminal")->trigger();
    QTRY_VERIFY(w.widget<QPlainTextEdit>("log")->isHidden());
    QStatusBar *bar = w.window->statusBar();
    runScript(w, writeScript(QStringLiteral("say.lua"), R"lua(
        print("waiting for", "go")
        port.expect("go")
    )lua"));
    QTRY_COMPARE(bar->currentMessage(), QStringLiteral("waiting for\tgo"));
    device.write("go");
    QTRY_COMPARE(bar->currentMessage(), QStringLiteral("Script say.lua ended"));
    w.action("actionTerminal")->trigger();
    QTRY_VERIFY(w.paragraphs().contains(QStringLiteral("waiting for\tgo")));
}

// The scripts run lately are listed, the last first, in every window, and come back with
// the next start.
void TestScriptMenu::recentScripts()
{
    PtyDevice device;
    const QString first = writeScript(QStringLiteral("first.lua"), "print('one')");
    const QString second = writeScript(QStringLiteral("second & more.lua"), "print('two')");
    {
        PortWindow w;
        PortWindow other;
        w.openOn(device.path());
        QVERIFY(!w.action("actionRecentScript1")->isVisible());
        runScript(w, first);
        QTRY_COMPARE(w.lastMessage(), QStringLiteral("Script first.lua ended"));
        runScript(w, second);
        QTRY_COMPARE(w.lastMessage(), QStringLiteral("Script second & more.lua ended"));
        for (const PortWindow *each : {&w, &other}) {
            QCOMPARE(each->action("actionRecentScript1")->text(),
                     QStringLiteral("&1 second && more.lua"));
            QCOMPARE(each->action("actionRecentScript2")->text(), QStringLiteral("&2 first.lua"));
            QVERIFY(!each->action("actionRecentScript3")->isVisible());
        }
    }
    PortWindow w;
    w.openOn(device.path());
    QAction *again = w.action("actionRecentScript2");
    QVERIFY(again->isVisible());
    again->trigger();
    QTRY_COMPARE(w.lastMessage(), QStringLiteral("Script first.lua ended"));
    QVERIFY(w.paragraphs().contains(QStringLiteral("one")));
    QCOMPARE(w.action("actionRecentScript1")->text(), QStringLiteral("&1 first.lua"));
}

QTEST_MAIN(TestScriptMenu)
#include "tst_scriptmenu.moc"
