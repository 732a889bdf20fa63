#include "commandline.h"
#include "mainwindow.h"
#include "program.h"
#include "repeatheader.h"
#include "settings.h"

#include "ptydevice.h"
#include "serialcombo.h"
#include "testenv.h"
#include "windowdriver.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QKeySequenceEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

// Several main windows in one program: each on its own port, all on the shared macros,
// history and rates, saved once when the program quits.
class TestWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void newWindowStartsFromStore();
    void typedBytesStayInTheirWindow();
    void macroEditedInOneFiresFromOther();
    void editorFollowsOtherWindowsEdit();
    void repeatStaysInItsWindow();
    void closingOneLeavesTheOther();
    void quitSavesOnceAndCompletesLogs();
    void samePortInTwoWindows();
    void newWindowTakesStartOptions();
    void windowsComeBackAfterQuit();
    void oneStartOpensAtMost32Windows();
    void manyWindowsLeaveNothingBehind();

private:
    QScopedPointer<TestEnvironment> env;
};

namespace {

const QString dash = QStringLiteral("Tarnwick \u2014 ");

template<typename T>
T *widget(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found) {
        qWarning("no %s", name);
    }
    return found;
}

QAction *action(QWidget *window, const char *name)
{
    return widget<QAction>(window, name);
}

// Shows received bytes as text, which a first start does not.
MainWindow *asText(MainWindow *window)
{
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        return nullptr;
    }
    QTest::mouseClick(widget<QAbstractButton>(window, "rbAscii"), Qt::LeftButton, {},
                      QPoint(4, 4));
    return window;
}

// The program's first window, as a start with no port makes it.
MainWindow *firstWindow()
{
    return asText(Program::instance()->newWindow());
}

// File > New Window in `from`; the window it opened.
MainWindow *newWindowFrom(MainWindow *from)
{
    const int before = Program::instance()->windows().size();
    action(from, "actionNewWindow")->trigger();
    const QList<MainWindow *> &windows = Program::instance()->windows();
    return windows.size() == before + 1 ? asText(windows.last()) : nullptr;
}

QString viewText(QWidget *window)
{
    return widget<QPlainTextEdit>(window, "log")->toPlainText();
}

bool openOn(MainWindow *window, const PtyDevice &device)
{
    openPort(*window, device.path());
    return QTest::qWaitFor([window] { return viewText(window).contains("Port open ok"); });
}

void type(QWidget *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

void send(QWidget *window, const QString &text)
{
    auto *line = widget<QComboBox>(window, "cbSend");
    type(line, text);
    QTest::keyClick(line, Qt::Key_Return);
}

void showMacros(QWidget *window)
{
    auto *show = widget<QAbstractButton>(window, "pbShowMacros");
    if (!show->isChecked()) {
        click(show);
    }
}

// Two windows, each on a device of its own.
struct TwoWindows
{
    bool open()
    {
        a = firstWindow();
        b = a ? newWindowFrom(a) : nullptr;
        return b && openOn(a, deviceA) && openOn(b, deviceB);
    }

    MainWindow *a = nullptr;
    MainWindow *b = nullptr;
    PtyDevice deviceA;
    PtyDevice deviceB;
};

// Adds a macro through `window`'s editor: its name and data are `data`.
void addMacro(QWidget *window, const QString &data, int period = 0)
{
    showMacros(window);
    auto *table = widget<QTableView>(window, "tvMacros");
    click(widget<QAbstractButton>(window, "pbAddMacro"));
    clickRow(table, table->model()->rowCount() - 1);
    type(widget<QLineEdit>(window, "leMacroName"), data);
    type(widget<QLineEdit>(window, "leMacroData"), data);
    if (period > 0) {
        type(widget<QSpinBox>(window, "sbRepeat"), QString::number(period));
    }
}

void clickSend(QWidget *window, int row)
{
    showMacros(window);
    click(sendButton(widget<QTableView>(window, "tvMacros"), row));
}

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

int openFiles()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::NoDotAndDotDot | QDir::System)
        .size();
}

} // namespace

void TestWindows::initTestCase()
{
    env.reset(new TestEnvironment);
}

void TestWindows::init()
{
    env->reset();
}

void TestWindows::cleanup()
{
    const QList<MainWindow *> windows = Program::instance()->windows();
    for (MainWindow *window : windows) {
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(Program::instance()->windows().isEmpty());
}

// A new window takes its own state from the store, like a first window, and opens no port
// even while the first one has one open; the rates are one list for both.
void TestWindows::newWindowStartsFromStore()
{
    {
        QScopedPointer<QSettings> store(Settings::instance()->openStore(Detect));
        store->setValue(QStringLiteral("bauds"), QStringLiteral("9600;115200"));
        store->setValue(QStringLiteral("currentBaud"), 1);
        store->setValue(QStringLiteral("hex"), false);
    }
    PtyDevice device;
    MainWindow *a = firstWindow();
    QVERIFY(a);
    QCOMPARE(a->windowTitle(), QStringLiteral("Tarnwick"));
    auto *baudA = widget<QComboBox>(a, "cbBaud");
    QCOMPARE(baudA->currentText(), QStringLiteral("115200"));
    type(baudA, QStringLiteral("57600"));
    QTest::keyClick(baudA, Qt::Key_Return);
    click(widget<QAbstractButton>(a, "rbHex"));
    QVERIFY(openOn(a, device));

    action(a, "actionNewWindow")->trigger();
    QCOMPARE(Program::instance()->windows().size(), 2);
    MainWindow *b = Program::instance()->windows().last();
    QVERIFY(QTest::qWaitForWindowExposed(b));
    QCOMPARE(b->windowTitle(), QStringLiteral("Tarnwick"));
    QVERIFY(!b->serialPort().isOpen());
    QVERIFY(!viewText(b).contains("Port open"));
    QVERIFY(widget<QAbstractButton>(b, "rbAscii")->isChecked());
    auto *baudB = widget<QComboBox>(b, "cbBaud");
    QCOMPARE(baudB->currentText(), QStringLiteral("115200"));
    QVERIFY(baudB->findText(QStringLiteral("57600")) >= 0);
    QCOMPARE(baudA->currentText(), QStringLiteral("57600"));
    QVERIFY(b->pos() != a->pos());
}

// Each window's send line goes to its own device and nowhere else; the history is shared.
void TestWindows::typedBytesStayInTheirWindow()
{
    TwoWindows two;
    QVERIFY(two.open());
    auto &[a, b, deviceA, deviceB] = two;
    QCOMPARE(a->windowTitle(), dash + deviceA.path());
    QCOMPARE(b->windowTitle(), dash + deviceB.path());

    send(a, QStringLiteral("to-a"));
    send(b, QStringLiteral("to-b"));
    send(a, QStringLiteral("again-a"));
    QCOMPARE(deviceB.readUntil("to-b", 1), QByteArray("to-b"));
    QCOMPARE(deviceA.readUntil("again-a", 1), QByteArray("to-aagain-a"));
    QCOMPARE(deviceB.readAvailable(), QByteArray());

    auto *historyB = widget<QComboBox>(b, "cbSend");
    QCOMPARE(historyB->itemText(0), QStringLiteral("again-a"));
    QVERIFY(historyB->findText(QStringLiteral("to-b")) >= 0);

    // The device side too: what each device says shows in its own window only.
    QVERIFY(deviceB.write("from-b\n"));
    QTRY_VERIFY(viewText(b).contains("from-b"));
    QVERIFY(!viewText(a).contains("from-b"));
}

// One macro list: an edit in one window is what the other sends, on its own port.
void TestWindows::macroEditedInOneFiresFromOther()
{
    TwoWindows two;
    QVERIFY(two.open());
    auto &[a, b, deviceA, deviceB] = two;

    addMacro(a, QStringLiteral("ping"));
    QTRY_COMPARE(widget<QTableView>(b, "tvMacros")->model()->rowCount(), 1);
    clickSend(b, 0);
    QCOMPARE(deviceB.readUntil("ping", 1), QByteArray("ping"));

    type(widget<QLineEdit>(a, "leMacroData"), QStringLiteral("pong"));
    clickSend(b, 0);
    QCOMPARE(deviceB.readUntil("pong", 1), QByteArray("pong"));
    // A macro added in b has its own send button in a.
    addMacro(b, QStringLiteral("third"));
    clickSend(a, 1);
    QCOMPARE(deviceA.readUntil("third", 1), QByteArray("third"));
    QCOMPARE(deviceB.readAvailable(), QByteArray());
}

// An editor showing a macro that another window changes shows the change at once, leaves
// the cursor where the user types, and an edit there writes only the field edited.
void TestWindows::editorFollowsOtherWindowsEdit()
{
    MainWindow *a = firstWindow();
    QVERIFY(a);
    MainWindow *b = newWindowFrom(a);
    QVERIFY(b);
    addMacro(a, QStringLiteral("ping"));
    showMacros(b);
    clickRow(widget<QTableView>(b, "tvMacros"), 0);
    auto *nameB = widget<QLineEdit>(b, "leMacroName");
    QCOMPARE(nameB->text(), QStringLiteral("ping"));

    type(widget<QLineEdit>(a, "leMacroName"), QStringLiteral("info"));
    type(widget<QLineEdit>(a, "leMacroData"), QStringLiteral("show info"));
    type(widget<QSpinBox>(a, "sbRepeat"), QStringLiteral("250"));
    auto *keysA = widget<QKeySequenceEdit>(a, "ksMacroKey");
    keysA->setFocus();
    QTest::keyClick(keysA, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(nameB->text(), QStringLiteral("info"));
    QCOMPARE(widget<QLineEdit>(b, "leMacroData")->text(), QStringLiteral("show info"));
    QCOMPARE(widget<QSpinBox>(b, "sbRepeat")->value(), 250);
    // The key counts once the editor stops waiting for more keys of the sequence.
    QTRY_COMPARE(widget<QKeySequenceEdit>(b, "ksMacroKey")->keySequence(),
                 QKeySequence(Qt::CTRL + Qt::Key_K));

    // b's user is typing in the name, after "in", while a changes the data.
    nameB->setFocus();
    nameB->setCursorPosition(2);
    type(widget<QLineEdit>(a, "leMacroData"), QStringLiteral("version"));
    QCOMPARE(nameB->cursorPosition(), 2);
    QTest::keyClicks(nameB, QStringLiteral("X"));
    const Macro_t macro = Program::instance()->macrosModel()->macros.at(0);
    QCOMPARE(macro.name, QStringLiteral("inXfo"));
    QCOMPARE(macro.data, QStringLiteral("version"));
    QCOMPARE(macro.interval, 250);
    QCOMPARE(macro.keys, QKeySequence(Qt::CTRL + Qt::Key_K));
}

// A repeat is the window's own: the other window neither sends it nor shows it running.
void TestWindows::repeatStaysInItsWindow()
{
    TwoWindows two;
    QVERIFY(two.open());
    auto &[a, b, deviceA, deviceB] = two;

    addMacro(a, QStringLiteral("tick"), 20);
    click(widget<QAbstractButton>(a, "pbRepeat"));
    QVERIFY(widget<QAbstractButton>(a, "pbRepeat")->isChecked());
    QCOMPARE(deviceA.readUntil("tick", 5).count("tick"), 5);

    showMacros(b);
    clickRow(widget<QTableView>(b, "tvMacros"), 0);
    QVERIFY(!widget<QAbstractButton>(b, "pbRepeat")->isChecked());
    QCOMPARE(deviceB.readAvailable(), QByteArray());
    // The row's mark says which window repeats it: b shows a's repeat greyed.
    auto *headerA = widget<RepeatHeader>(a, "repeatHeader");
    auto *headerB = widget<RepeatHeader>(b, "repeatHeader");
    QCOMPARE(headerA->mark(0), RepeatHeader::RepeatsHere);
    QCOMPARE(headerB->mark(0), RepeatHeader::RepeatsElsewhere);

    // Starting and stopping it in b leaves a's repeat running.
    click(widget<QAbstractButton>(b, "pbRepeat"));
    QCOMPARE(deviceB.readUntil("tick", 2).count("tick"), 2);
    click(widget<QAbstractButton>(b, "pbRepeat"));
    QVERIFY(!widget<QAbstractButton>(b, "pbRepeat")->isChecked());
    deviceA.readAvailable();
    QCOMPARE(deviceA.readUntil("tick", 3).count("tick"), 3);
    QVERIFY(widget<QAbstractButton>(a, "pbRepeat")->isChecked());
    QCOMPARE(headerA->mark(0), RepeatHeader::RepeatsHere);
    QCOMPARE(headerB->mark(0), RepeatHeader::RepeatsElsewhere);
    click(widget<QAbstractButton>(a, "pbRepeat"));
    QCOMPARE(headerA->mark(0), RepeatHeader::Idle);
    QCOMPARE(headerB->mark(0), RepeatHeader::Idle);
}

// The window left behind keeps its port, its macros and its history.
void TestWindows::closingOneLeavesTheOther()
{
    TwoWindows two;
    QVERIFY(two.open());
    auto &[a, b, deviceA, deviceB] = two;
    const QPointer<MainWindow> closed = b;
    addMacro(b, QStringLiteral("kept"));
    send(b, QStringLiteral("typed-in-b"));

    QVERIFY(b->close());
    QTRY_VERIFY(!closed);
    QVERIFY(a->isVisible());
    QVERIFY(deviceA.write("still here\n"));
    QTRY_VERIFY(viewText(a).contains("still here"));
    clickSend(a, 0);
    QCOMPARE(deviceA.readUntil("kept", 1), QByteArray("kept"));
    QCOMPARE(widget<QComboBox>(a, "cbSend")->itemText(0), QStringLiteral("typed-in-b"));
    // b's port was closed with it: the device may be opened again.
    MainWindow *c = newWindowFrom(a);
    QVERIFY(c);
    QVERIFY(openOn(c, deviceB));
}

// Quit closes all windows: each completes its log file, and the store is written once, with
// the state of the window Quit was chosen in.
void TestWindows::quitSavesOnceAndCompletesLogs()
{
    TwoWindows two;
    QVERIFY(two.open());
    auto &[a, b, deviceA, deviceB] = two;
    const QString logA = env->path() + QStringLiteral("/a.log");
    const QString logB = env->path() + QStringLiteral("/b.log");
    answerNextFileDialog(logA);
    action(a, "actionLogToFile")->trigger();
    QVERIFY(action(a, "actionLogToFile")->isChecked());
    answerNextFileDialog(logB);
    action(b, "actionLogToFile")->trigger();
    QVERIFY(action(b, "actionLogToFile")->isChecked());
    QVERIFY(deviceA.write("for a\n"));
    QVERIFY(deviceB.write("for b\n"));
    QTRY_VERIFY(viewText(a).contains("for a"));
    QTRY_VERIFY(viewText(b).contains("for b"));

    QSignalSpy saved(Program::instance(), &Program::storeWritten);
    action(a, "actionQuit")->trigger();
    QCOMPARE(saved.count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(Program::instance()->windows().isEmpty());
    QCOMPARE(fileContents(logA), QByteArray("for a\n"));
    QCOMPARE(fileContents(logB), QByteArray("for b\n"));
    QScopedPointer<QSettings> store(Settings::instance()->openStore(Detect));
    QCOMPARE(store->value(QStringLiteral("port")).toString(), deviceA.path());
}

// A port open in one window fails to open in another, which names the first; the first
// goes on as before.
void TestWindows::samePortInTwoWindows()
{
    PtyDevice device;
    MainWindow *a = firstWindow();
    QVERIFY(a);
    MainWindow *b = newWindowFrom(a);
    QVERIFY(b);
    QVERIFY(openOn(a, device));

    openPort(*b, device.path());
    QTRY_VERIFY(viewText(b).contains("Port open fail"));
    QVERIFY2(viewText(b).contains(QStringLiteral("open in another window: window 1 (%1%2)")
                                      .arg(dash, device.path())),
             qPrintable(viewText(b)));
    QVERIFY(!b->serialPort().isOpen());
    QCOMPARE(b->windowTitle(), QStringLiteral("Tarnwick"));

    QVERIFY(device.write("first keeps it\n"));
    QTRY_VERIFY(viewText(a).contains("first keeps it"));
    QVERIFY(!viewText(b).contains("first keeps it"));
    send(a, QStringLiteral("out"));
    QCOMPARE(device.readUntil("out", 1), QByteArray("out"));
}

// A New Window runs with the options the program was started with, and its send line is
// empty: Enter there must not send another window's last command to its port. Ctrl+W closes
// the one window.
void TestWindows::newWindowTakesStartOptions()
{
    {
        QScopedPointer<QSettings> store(Settings::instance()->openStore(Detect));
        store->setValue(QStringLiteral("hex"), true);
        store->setValue(QStringLiteral("timestamp"), true);
    }
    StartOptions options;
    options.baud = 57600;
    options.hex = false;
    options.timestamps = false;
    Program::instance()->openWindows(options, {});
    QCOMPARE(Program::instance()->windows().size(), 1);
    MainWindow *a = Program::instance()->windows().first();
    QVERIFY(QTest::qWaitForWindowExposed(a));
    send(a, QStringLiteral("reset"));

    MainWindow *b = newWindowFrom(a);
    QVERIFY(b);
    QVERIFY(widget<QAbstractButton>(b, "rbAscii")->isChecked());
    QVERIFY(!widget<QAbstractButton>(b, "cbTimestamp")->isChecked());
    QCOMPARE(widget<QComboBox>(b, "cbBaud")->currentText(), QStringLiteral("57600"));
    QCOMPARE(widget<QComboBox>(b, "cbSend")->currentText(), QString());
    QCOMPARE(widget<QComboBox>(a, "cbSend")->currentText(), QStringLiteral("reset"));

    const QPointer<MainWindow> closed = b;
    QVERIFY(QTest::qWaitForWindowActive(b));
    QTest::keyClick(b, Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(!closed);
    QCOMPARE(Program::instance()->windows(), QList<MainWindow *>{a});
}

// The next start brings back every window open at Quit, each with its own port and mode; a
// window closed otherwise is the one that comes back.
void TestWindows::windowsComeBackAfterQuit()
{
    TwoWindows two;
    QVERIFY(two.open());
    auto &[a, b, deviceA, deviceB] = two;
    click(widget<QAbstractButton>(b, "rbHex"));
    action(a, "actionQuit")->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(Program::instance()->windows().isEmpty());

    Program::instance()->openWindows(StartOptions(), {});
    const QList<MainWindow *> back = Program::instance()->windows();
    QCOMPARE(back.size(), 2);
    QCOMPARE(widget<SerialCombo>(back.at(0), "cbPort")->portPath(), deviceA.path());
    QVERIFY(widget<QAbstractButton>(back.at(0), "rbAscii")->isChecked());
    QCOMPARE(widget<SerialCombo>(back.at(1), "cbPort")->portPath(), deviceB.path());
    QVERIFY(widget<QAbstractButton>(back.at(1), "rbHex")->isChecked());
    QVERIFY(!back.at(1)->serialPort().isOpen());

    // Closed one by one, the last one closed is what comes back.
    QVERIFY(back.at(0)->close());
    QVERIFY(back.at(1)->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(Program::instance()->windows().isEmpty());
    Program::instance()->openWindows(StartOptions(), {});
    QCOMPARE(Program::instance()->windows().size(), 1);
    QCOMPARE(widget<SerialCombo>(Program::instance()->windows().first(), "cbPort")->portPath(),
             deviceB.path());
}

// A request naming more ports than windows that may open at once opens the first of them
// and says so.
void TestWindows::oneStartOpensAtMost32Windows()
{
    QStringList ports;
    for (int i = 0; i < 40; ++i) {
        ports << env->path() + QStringLiteral("/missing-%1").arg(i);
    }
    Program::instance()->openWindows(StartOptions(), ports);
    const QList<MainWindow *> opened = Program::instance()->windows();
    QCOMPARE(opened.size(), 32);
    QVERIFY2(viewText(opened.last())
                 .contains("Opened windows for the first 32 of 40 ports: one start opens at "
                           "most 32 windows"),
             qPrintable(viewText(opened.last())));
}

// Windows opened and closed in a row leave no open port, file or timer behind.
void TestWindows::manyWindowsLeaveNothingBehind()
{
    std::vector<std::unique_ptr<PtyDevice>> devices;
    for (int i = 0; i < 20; ++i) {
        devices.push_back(std::make_unique<PtyDevice>());
    }
    MainWindow *a = firstWindow();
    QVERIFY(a);
    addMacro(a, QStringLiteral("m"), 50);
    const int files = openFiles();
    const int timers = Program::instance()->findChildren<QTimer *>().size()
        + qApp->findChildren<QTimer *>().size();
    for (const auto &device : devices) {
        QPointer<MainWindow> window = newWindowFrom(a);
        QVERIFY(window);
        QVERIFY(openOn(window, *device));
        clickRow(widget<QTableView>(window, "tvMacros"), 0);
        click(widget<QAbstractButton>(window, "pbRepeat"));
        QVERIFY(window->close());
        QTRY_VERIFY(!window);
    }
    QCOMPARE(Program::instance()->windows().size(), 1);
    QCOMPARE(openFiles(), files);
    QCOMPARE(Program::instance()->findChildren<QTimer *>().size()
                 + qApp->findChildren<QTimer *>().size(),
             timers);
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
