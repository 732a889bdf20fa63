/*
 * Checks what the window keeps between two runs: closing and destroying a MainWindow saves its
 * settings, and the next one built reads them back. A typical test seeds the store, builds a
 * window, and looks at it through shownState or the macro model; some then open the saved file
 * directly. Before each row init resets the environment and leaves an INI file in the working
 * directory that selects itself as the store, and tests for the other stores delete that file
 * first. Damaged or unreadable values must still give a window that starts, and a failed save must
 * be reported without harming the old file.
 */
#include "commandhistory.h"
#include "mainwindow.h"
#include "macrosviewmodel.h"
#include "programstate.h"
#include "serialcombo.h"

#include "shownstate.h"
#include "smalldisk.h"
#include "testenv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QMessageBox>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

class TestPersistence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstStart();
    void roundTrip();
    void storedTypes();
    void restoredMacrosNeverRepeat();
    void typedPortPathComesBack();
    void bauds_data();
    void bauds();
    void currentBaud_data();
    void currentBaud();
    void macroKeys_data();
    void macroKeys();
    void damagedStore_data();
    void damagedStore();
    void unreadableValue_data();
    void unreadableValue();
    void gappedMacroArray();
    void longCommandKeepsWidth();
    void failedSave_data();
    void failedSave();

private:
    // Adds to what is stored already and clears nothing, so a test can call it several times to
    // build up a store.
    void writeStore(const QMap<QString, QVariant> &values);
    static MacrosViewModel *model(MainWindow &window);
    QScopedPointer<TestEnvironment> env;
};

void TestPersistence::initTestCase()
{
    env.reset(new TestEnvironment);
}

void TestPersistence::init()
{
    env->reset();
    // Leaves nothing but the location in the file, so every other setting starts at its default.
    writeStore({});
}

// The INI store in the working directory, chosen by its own `location`.
void TestPersistence::writeStore(const QMap<QString, QVariant> &values)
{
    // The values are written to disk at the latest when this object goes out of scope, so they are
    // in place before the caller builds its window.
    QSettings ini(QStringLiteral("tarnwick.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("location"), 1);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        ini.setValue(it.key(), it.value());
    }
}

MacrosViewModel *TestPersistence::model(MainWindow &window)
{
    // Gives null if the table shows some other model, such as a proxy in front of this one.
    return qobject_cast<MacrosViewModel *>(window.findChild<QTableView *>("tvMacros")->model());
}

void TestPersistence::firstStart()
{
    MainWindow window;
    // The window is never shown here, so the values are those set by the constructor and not by a
    // first layout.
    const ShownState s = shownState(window);
    QCOMPARE(s.bauds, QStringList{"9600"});
    QCOMPARE(s.currentBaud, 0);
    QVERIFY(s.hex);
    QVERIFY(!s.ascii);
    QVERIFY(s.timestamp);
    QVERIFY(s.sendItems.isEmpty());
    QVERIFY(s.macros.isEmpty());
    QCOMPARE(window.size(), QSize(809, 465)); // until shown on a screen narrower than that
    // No port contains "COM" on this system: the selector keeps its own first item.
    auto *ports = window.findChild<SerialCombo *>();
    QCOMPARE(ports->currentIndex(), ports->count() > 0 ? 0 : -1);
}

void TestPersistence::roundTrip()
{
    // The data holds a backslash and an r as two characters. The INI format escapes backslashes,
    // so this checks that the text comes back unchanged.
    Macro_t first{"reset", QKeySequence("Ctrl+R"), "ATZ\\r", 250, false};
    // A macro with nothing filled in must still be stored as an element, or the list would be one
    // shorter after the restart.
    Macro_t second{"", QKeySequence(), "", 0, false};
    ShownState before;
    QSize size;
    {
        auto *window = new MainWindow;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // A size that differs from the form's 809 by 465; otherwise a window that ignored the
        // stored geometry would pass too.
        window->resize(700, 420);
        window->findChild<QRadioButton *>("rbAscii")->click();
        auto *baud = window->findChild<QComboBox *>("cbBaud");
        // Appended after the default 9600, so index 1 selects 115200.
        baud->addItems({"115200", "921600"});
        baud->setCurrentIndex(1);
        window->findChild<QCheckBox *>("cbTimestamp")->setChecked(false);
        model(*window)->newMacro(first);
        model(*window)->newMacro(second);
        window->findChild<QToolButton *>("pbShowMacros")->click(); // hide the dock
        // Hiding the dock can change the layout, so the state and size to compare with are taken
        // only afterwards.
        QTRY_VERIFY(!window->findChild<QDockWidget *>("dockMacros")->isVisible());
        before = shownState(*window);
        size = window->size();
        window->close();
        delete window; // the store is written here
    }
    {
        // Reads the file on its own to pin its format: rates joined by semicolons, and macros as a
        // QSettings array, whose elements count from 1.
        QSettings ini(QStringLiteral("tarnwick.ini"), QSettings::IniFormat);
        QCOMPARE(ini.value("bauds").toString(), QStringLiteral("9600;115200;921600"));
        QCOMPARE(ini.value("macros/size").toInt(), 2);
        QCOMPARE(ini.value("macros/1/keys").toString(), QStringLiteral("Ctrl+R"));
    }
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const ShownState after = shownState(window);
    QCOMPARE(after.hex, false);
    QCOMPARE(after.ascii, true);
    QCOMPARE(after.bauds, before.bauds);
    QCOMPARE(after.currentBaud, 1);
    QCOMPARE(after.timestamp, false);
    QCOMPARE(after.macros.size(), 2);
    // active is not compared, because a restored macro never starts out repeating;
    // restoredMacrosNeverRepeat covers that.
    for (int i = 0; i < 2; ++i) {
        const Macro_t &was = before.macros.at(i);
        const Macro_t &is = after.macros.at(i);
        QCOMPARE(is.name, was.name);
        QCOMPARE(is.keys, was.keys);
        QCOMPARE(is.data, was.data);
        QCOMPARE(is.interval, was.interval);
    }
    // Guards the next line, which would prove nothing if the window had ended up at its default
    // size.
    QVERIFY(size != QSize(809, 465));
    QCOMPARE(window.size(), size);
    QTRY_VERIFY(!window.findChild<QDockWidget *>("dockMacros")->isVisible());
    QVERIFY(!window.findChild<QToolButton *>("pbShowMacros")->isChecked());
}

void TestPersistence::storedTypes()
{
    // Seeds the history in a known order, so the window has to save the same two commands
    // unchanged for the comparison at the end.
    writeStore({{"commandhistory", encodeCommandHistory({"b", "a"})}});
    {
        MainWindow window;
        window.close();
    }
    QSettings ini(QStringLiteral("tarnwick.ini"), QSettings::IniFormat);
    // The INI format marks byte arrays, so they read back as such, while numbers and bools are
    // compared as text.
    QCOMPARE(ini.value("state").type(), QVariant::ByteArray);
    QCOMPARE(ini.value("geometry").type(), QVariant::ByteArray);
    QCOMPARE(ini.value("hex").toString(), QStringLiteral("true"));
    QCOMPARE(ini.value("timestamp").toString(), QStringLiteral("true"));
    QCOMPARE(ini.value("currentBaud").toString(), QStringLiteral("0"));
    QCOMPARE(ini.value("bauds").toString(), QStringLiteral("9600"));
    // Only the presence of the key is checked, as its value depends on the ports of the machine.
    QVERIFY(ini.contains("port"));
    QCOMPARE(ini.value("macros/size").toInt(), 0);

    // Built by hand: count 2, then "b" and "a" as big-endian UTF-16 with their byte lengths.
    const QByteArray expected = QByteArray::fromHex("00000002"
                                                    "00000002"
                                                    "0062"
                                                    "00000002"
                                                    "0061")
                                    .toBase64();
    QCOMPARE(ini.value("commandhistory").toByteArray(), expected);
}

void TestPersistence::restoredMacrosNeverRepeat()
{
    // The size says 3 while four elements exist, so the fourth must be ignored. Elements 2 and 3
    // lack an interval and none has a key, which covers missing values as well.
    writeStore({{"macros/size", 3},
                {"macros/1/name", "one"},
                {"macros/1/interval", 100},
                {"macros/2/name", "two"},
                {"macros/3/name", "three"},
                {"macros/4/name", "surplus beyond the size"}});
    MainWindow window;
    const QList<Macro_t> macros = model(window)->macros;
    QCOMPARE(macros.size(), 3);
    QCOMPARE(macros.at(2).name, QStringLiteral("three"));
    for (const Macro_t &macro : macros) {
        QVERIFY(!macro.active);
        QVERIFY(macro.keys.isEmpty());
    }
    QCOMPARE(macros.at(0).interval, 100);
}

void TestPersistence::typedPortPathComesBack()
{
    const QString path = QStringLiteral("/dev/serial/by-id/usb-board-if00");
    {
        MainWindow window;
        // Only sets the text, without choosing an item, so the path has to be saved from what was
        // typed and not from the list of ports.
        window.findChild<SerialCombo *>()->setEditText(path);
        window.close();
    }
    MainWindow window;
    QCOMPARE(window.findChild<SerialCombo *>()->portWord(), path);
}

void TestPersistence::bauds_data()
{
    QTest::addColumn<QString>("stored");
    // An index into the stored text, counted before bad entries are dropped.
    QTest::addColumn<int>("storedCurrent");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("current");
    QTest::newRow("three rates") << "9600;115200;921600" << 1
                                 << QStringList{"9600", "115200", "921600"} << "115200";
    // Entries that are no rate would open the port at 0 baud.
    QTest::newRow("empty text") << "" << 0 << QStringList{"9600"} << "9600";
    // Index 2 points at 115200 in the stored text; once the empty entry is gone that rate is at
    // index 1. The selection has to follow the rate and not the number.
    QTest::newRow("nothing between separators") << "9600;;115200" << 2
                                                << QStringList{"9600", "115200"} << "115200";
    // Nothing usable is left, so the default rate stands in.
    QTest::newRow("separators only") << ";;" << 1 << QStringList{"9600"} << "9600";
    // Only plain digits count: the leading space, the exponent, the signs and the zero are all
    // refused, and the last number is too large for a 32-bit int. Counting from 0, index 6 is
    // 4800, the one rate that stays.
    QTest::newRow("no numbers") << "abc;0;-300; 1200;1e5;+2400;4800;99999999999" << 6
                                << QStringList{"4800"} << "4800";
    // The selected entry is itself dropped, so the first remaining rate is selected.
    QTest::newRow("current entry left out") << "abc;300;1200" << 0
                                            << QStringList{"300", "1200"} << "300";
}

void TestPersistence::bauds()
{
    QFETCH(QString, stored);
    QFETCH(int, storedCurrent);
    QFETCH(QStringList, items);
    QFETCH(QString, current);
    writeStore({{"bauds", stored}, {"currentBaud", storedCurrent}});
    MainWindow window;
    QCOMPARE(shownState(window).bauds, items);
    QCOMPARE(window.findChild<QComboBox *>("cbBaud")->currentText(), current);
}

void TestPersistence::currentBaud_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("current");
    // Three rates make 0 to 2 the valid indexes, so this is the upper edge and the 3 in the next
    // row is the first value past it.
    QTest::newRow("last of three") << QVariant(2) << 2;
    QTest::newRow("past the list") << QVariant(3) << 0;
    QTest::newRow("99999") << QVariant(99999) << 0;
    QTest::newRow("no current item") << QVariant(-1) << 0;
    QTest::newRow("not a number") << QVariant("abc") << 0;
}

// A damaged index selects the first rate rather than none.
void TestPersistence::currentBaud()
{
    QFETCH(QVariant, stored);
    QFETCH(int, current);
    writeStore({{"bauds", "9600;115200;921600"}, {"currentBaud", stored}});
    MainWindow window;
    auto *baud = window.findChild<QComboBox *>("cbBaud");
    QCOMPARE(baud->currentIndex(), current);
    // The combo box is editable, so its text could differ from the item at the current index; both
    // have to agree.
    QCOMPARE(baud->currentText(), baud->itemText(current));
}

void TestPersistence::macroKeys_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Ctrl+R") << "Ctrl+R" << QKeySequence(Qt::CTRL | Qt::Key_R);
    QTest::newRow("two keys") << "Ctrl+K, F5" << QKeySequence(Qt::CTRL | Qt::Key_K, Qt::Key_F5);
    // The first plus joins the keys and the second is the key itself, so splitting at each plus
    // would lose it.
    QTest::newRow("plus") << "Ctrl++" << QKeySequence(Qt::CTRL | Qt::Key_Plus);
    QTest::newRow("no such key") << "Ctrl+Nonsense" << QKeySequence();
    // One unknown key discards the whole sequence. Keeping Ctrl+R alone would make the macro react
    // to a shorter sequence than the one stored.
    QTest::newRow("second key unknown") << "Ctrl+R, Bogus" << QKeySequence();
    QTest::newRow("modifier alone") << "Ctrl+" << QKeySequence();
}

// A key the file names but no keyboard has is read as none, and stays none once saved again.
void TestPersistence::macroKeys()
{
    QFETCH(QString, stored);
    QFETCH(QKeySequence, keys);
    writeStore({{"macros/size", 1}, {"macros/1/name", "m"}, {"macros/1/keys", stored}});
    // The first window saves on closing what it made of the stored text, and the second reads that
    // result, so a bad key must not turn into another one on the way.
    for (int start = 0; start < 2; ++start) {
        MainWindow window;
        QCOMPARE(model(window)->macros.size(), 1);
        QCOMPARE(model(window)->macros.at(0).keys, keys);
        window.close();
    }
}

void TestPersistence::damagedStore_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    // The history is base64 of a count followed by strings, each with its length in bytes. This
    // row and the next two break the encoding, the count and the strings in turn.
    QTest::newRow("history not base64") << "commandhistory" << QVariant("*** not base64 ***");
    QTest::newRow("history count 0x7fffffff, no data")
        << "commandhistory" << QVariant(QByteArray::fromHex("7fffffff").toBase64());
    // The count says 2, but the bytes hold one string of four bytes, "ab", and end where the
    // length of the second should begin.
    QTest::newRow("history cut inside a string")
        << "commandhistory" << QVariant(QByteArray::fromHex("000000020000000400610062").toBase64());
    QTest::newRow("currentBaud abc") << "currentBaud" << QVariant("abc");
    QTest::newRow("currentBaud 99999") << "currentBaud" << QVariant(99999);
    // The length of 12 is given because the data begins with zero bytes; without it the array
    // would end at the first one.
    QTest::newRow("state garbage") << "state" << QVariant(QByteArray("\x00\x00\x00\xff garbage", 12));
    QTest::newRow("geometry garbage") << "geometry" << QVariant(QByteArray(64, '\x7f'));
    QTest::newRow("hex garbage") << "hex" << QVariant("maybe");
    // The count must not decide how much is allocated; damagedStore accepts one macro at most.
    QTest::newRow("macro count two billion") << "macros/size" << QVariant(2000000000);
    QTest::newRow("macro count negative") << "macros/size" << QVariant(-5);
    QTest::newRow("macro interval negative") << "macros/1/interval" << QVariant(-1000);
}

// Every value a hand edit or a crash can leave gives a window that starts.
void TestPersistence::damagedStore()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    // For the rows about macros/size this list names the key twice, and the later entry, 1,
    // replaces the damaged value. The call below writes the damaged value again.
    writeStore({{key, value}, {"macros/size", 1}});
    if (key.startsWith("macros/")) {
        // Gives the array one real element, so a damaged count or interval has a macro to act on.
        writeStore({{"macros/1/name", "kept"}, {key, value}});
    }
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const ShownState s = shownState(window);
    QVERIFY(s.macros.size() <= 1);
    for (const Macro_t &macro : s.macros) {
        // A stored interval of -1000 has to be corrected or dropped, not passed on.
        QVERIFY(macro.interval >= 0);
    }
    QVERIFY(s.sendItems.size() <= 1);
    window.close();
}

void TestPersistence::unreadableValue_data()
{
    QTest::addColumn<QString>("file");
    // Raw text of the file, with the backslashes doubled for C++. Writing it through QSettings
    // would escape it again and lose the damage.
    QTest::addColumn<QByteArray>("contents");

    // A string list that claims 2^31 - 1 items: Qt reserves them before reading any.
    const QByteArray huge = "@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)";
    QTest::newRow("tarnwick.ini, bauds")
        << "tarnwick.ini" << "[General]\nlocation=1\nbauds=" + huge + "\ntimestamp=false\n";
    // The macro's data stands next to its unreadable name, which shows whether the rest of an
    // element survives when one of its values does not.
    QTest::newRow("per-user file, a macro's name")
        << "config/Tarnwick.ini"
        << "[General]\nlocation=2\ntimestamp=false\n[macros]\n1\\data=kept\n1\\name=" + huge
               + "\nsize=1\n";
    QTest::newRow("native store, background colour")
        << "config/Tarnwick.conf" << "[General]\nbackcolor=" + huge + "\ntimestamp=false\n";
    // An unquoted comma makes QSettings read a list, so here the unreadable part is the second
    // item and not the whole value.
    QTest::newRow("native store, history as a list")
        << "config/Tarnwick.conf"
        << "[General]\ncommandhistory=AAAA, " + huge + "\ntimestamp=false\n";
}

// A value that cannot be read reads as its default and the window starts (it aborted with
// bad_alloc at every start); the other values stay, and the next save writes a sane one.
void TestPersistence::unreadableValue()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    // init left this file behind, and it would be chosen as the store; the row's own file has to
    // decide. The first row writes it anew.
    QFile::remove(QStringLiteral("tarnwick.ini"));
    // Opening a file for writing does not create the folder it is in.
    QDir().mkpath(env->configPath());
    {
        QFile store(QDir(env->path()).filePath(file));
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.write(contents);
    }
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const ShownState s = shownState(window);
        QCOMPARE(s.bauds, QStringList{"9600"});
        // Timestamps are on by default, as firstStart shows, so false proves that the stored value
        // next to the unreadable one was read.
        QVERIFY(!s.timestamp);
        QVERIFY(s.sendItems.isEmpty());
        auto *log = window.findChild<QPlainTextEdit *>(QStringLiteral("log"));
        QCOMPARE(log->palette().color(QPalette::Base), QColor(Qt::white));
        // Just one of the rows stores a macro; the others leave the list empty and skip this part.
        if (!s.macros.isEmpty()) {
            QCOMPARE(s.macros.size(), 1);
            QCOMPARE(s.macros.at(0).name, QString());
            QCOMPARE(s.macros.at(0).data, QStringLiteral("kept"));
        }
        window.close();
    }
    // Opens the same file the row damaged, which shows that the save replaced its contents and did
    // not go to another store.
    QSettings saved(QDir(env->path()).filePath(file), QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("bauds")).toString(), QStringLiteral("9600"));
    QCOMPARE(saved.value(QStringLiteral("timestamp")).toString(), QStringLiteral("false"));
}

// Only the elements present become macros: the count was bounded by the highest number, and
// a file with elements 1 and 1000000 made a million macros at start.
void TestPersistence::gappedMacroArray()
{
    // Of the six keys, elements 1, 7 and 1000 count. The last one equals the size and still
    // belongs, because elements are numbered from 1.
    writeStore({{"macros/size", 1000},
                {"macros/1/name", "first"},
                {"macros/7/name", "middle"},
                {"macros/1000/name", "last"},
                {"macros/007/name", "not a number QSettings writes"},
                {"macros/1001/name", "beyond the size"}});
    MainWindow window;
    QStringList names;
    for (const Macro_t &macro : model(window)->macros) {
        names << macro.name;
    }
    // The order is numeric. Sorted as text, 1000 would come before 7 and "last" before "middle".
    QCOMPARE(names, (QStringList{"first", "middle", "last"}));
}

// The send line follows the window: one long command in the history made the window wider
// than the screen.
void TestPersistence::longCommandKeepsWidth()
{
    writeStore({{"commandhistory", encodeCommandHistory({QString(300, 'x'), "AT"})}});
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The form is wider than the test's screen (800 wide); it fits when it shows.
    QTRY_VERIFY(window.screen()->availableGeometry().contains(window.frameGeometry()));
    // 809 is the width of the form itself, so the command of 300 characters may add nothing to it.
    QVERIFY(window.width() <= 809);
    QCOMPARE(window.findChild<QComboBox *>("cbSend")->currentText(), QString(300, 'x'));
}

void TestPersistence::failedSave_data()
{
    // The cause selects the branches of failedSave that set up the failure and later lift it, so
    // its spelling must match there. The reason is the text expected in the warning.
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QString>("reason");
    // Root writes into read-only folders, so the folder goes; the size limit of the process
    // fails a write as a full disk does, before the file or in the middle of it.
    QTest::newRow("folder replaced by a file, Retry") << "folder" << true << "Not a directory";
    QTest::newRow("file size limit, Discard") << "size limit" << false << "File too large";
    QTest::newRow("size limit in the middle, Discard")
        << "size limit midway" << false << "File too large";
    QTest::newRow("size limit in the middle, Retry")
        << "size limit midway" << true << "File too large";
    // A disk with a few kilobytes free; the old file was cut to what fitted, silently.
    QTest::newRow("nearly full disk, Discard")
        << "full disk" << false << "No space left on device";
    QTest::newRow("nearly full disk, Retry") << "full disk" << true << "No space left on device";
    // The values are read from a copy without the line Qt cannot read; they were then saved
    // into that copy, silently.
    QTest::newRow("read-only file with an unreadable value")
        << "read-only" << false << "not writable";
}

// Closing says which file could not be written and why; Retry writes it once the cause is
// gone, Discard leaves the previous file as it was. The settings of the run were lost silently.
void TestPersistence::failedSave()
{
    QFETCH(QString, cause);
    QFETCH(bool, retry);
    QFETCH(QString, reason);

    QFile::remove(QStringLiteral("tarnwick.ini")); // the native store is in use
    const QString config = env->configPath();
    const QString file = config + QStringLiteral("/Tarnwick.conf");
    QScopedPointer<SmallDisk> disk;
    // File permissions do not stop root from writing, so the read-only row then needs a file
    // system that can itself be made read-only.
    if (cause == "full disk" || (cause == "read-only" && geteuid() == 0)) {
        disk.reset(new SmallDisk(config, 256));
        if (!disk->isMounted()) {
            QSKIP("This test needs to mount a small file system");
        }
    }
    {
        // The store that a previous run would have left. The enclosing block ends before the file
        // is read, so that QSettings has written everything by then.
        QSettings native(file, QSettings::IniFormat);
        native.setValue(QStringLiteral("bauds"), QStringLiteral("1200"));
        native.setValue(QStringLiteral("commandhistory"),
                        encodeCommandHistory(QVector<QString>(100, QString(40, QLatin1Char('h'))).toList()));
        native.beginWriteArray(QStringLiteral("macros"));
        for (int i = 0; i < 5; ++i) {
            // Counts from 0 here but writes keys from 1, so index 0 becomes macros/1. endArray
            // then stores the size of 5.
            native.setArrayIndex(i);
            native.setValue(QStringLiteral("name"), QStringLiteral("macro %1").arg(i));
            native.setValue(QStringLiteral("data"), QStringLiteral("data %1").arg(i));
        }
        native.endArray();
    }
    if (cause == "read-only") {
        QFile store(file);
        // Appended as raw text because QSettings would not write such a line itself.
        QVERIFY(store.open(QIODevice::Append));
        store.write("[General]\nlastfont=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n");
    }
    QFile previous(file);
    QVERIFY(previous.open(QIODevice::ReadOnly));
    // Kept for two purposes: to compare the file byte by byte after Discard, and to size the
    // limits that make a save fail partway.
    const QByteArray before = previous.readAll();
    previous.close();

    // The limit applies to the whole process, so the original has to be put back before later rows
    // write files.
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Lifts the cause of the failure. It runs after every close and, with Retry, once before that
    // as well, so each branch has to bear a second call: the limit is merely set again, the filler
    // may already be gone, and the folder is restored only while a file stands in its place.
    const auto unblock = [&] {
        if (cause.startsWith("size limit")) {
            setrlimit(RLIMIT_FSIZE, &limit);
        } else if (cause == "full disk") {
            QFile::remove(config + QStringLiteral("/filler"));
        } else if (QFileInfo(config).isFile()) {
            QVERIFY(QFile::remove(config));
            QVERIFY(QDir().rename(config + ".away", config));
        }
    };

    if (cause == "read-only") {
        // Set before the window is built, unlike the other causes, which begin only after the
        // window has read its settings.
        if (disk) {
            QVERIFY(disk->makeReadOnly());
        } else {
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
            // Without write permission on the folder, no new file can be created there to take the
            // place of the old one.
            QVERIFY(QFile::setPermissions(config, QFile::ReadOwner | QFile::ExeOwner));
        }
    }
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Makes sure the window really read the prepared file; the later comparisons would mean little
    // otherwise.
    QCOMPARE(model(window)->macros.size(), 5);
    // Makes the new state differ from the stored one: 1200 and 2400 after a successful save, 1200
    // alone if the old file stays.
    window.findChild<QComboBox *>("cbBaud")->addItem(QStringLiteral("2400"));
    // A long line sent makes the file larger than the room left.
    auto *send = window.findChild<QComboBox *>("cbSend");
    send->setEditText(QString(20000, QLatin1Char('x')));
    // Return sends the line, which puts it at the front of the history.
    QTest::keyClick(send, Qt::Key_Return);
    if (cause == "size limit" || cause == "size limit midway") {
        // By default this signal ends the process when a write passes the limit. Ignored, the
        // write fails with an error the window can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = limit;
        // A limit of 0 fails the very first byte. The size of the old file lets that much through
        // and fails after it, since the new contents are larger. Only the soft limit is lowered,
        // so the process may raise it again.
        small.rlim_cur = cause == "size limit" ? 0 : before.size();
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    } else if (cause == "full disk") {
        // Room for the old contents and 4096 bytes more. The long command alone needs far more:
        // 20000 characters are 40000 bytes of UTF-16 and about 53000 in base64.
        QVERIFY(disk->leaveRoom(before.size() + 4096));
    } else if (cause == "folder") {
        // The folder is moved aside and a plain file takes its name, so any path through it fails
        // with "Not a directory", for root too.
        QVERIFY(QDir().rename(config, config + ".away"));
        QFile blocker(config);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    QStringList told;
    // close() does not return while the warning is open, so the answer has to come from a timer
    // that runs in the message box's own event loop.
    QTimer answer;
    connect(&answer, &QTimer::timeout, &window, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The timer fires every 20 milliseconds and may meet the same box again before it has
        // gone. The mark keeps one warning from being counted twice.
        if (!box || box->property("answered").toBool()) {
            return;
        }
        box->setProperty("answered", true);
        told << box->text();
        // A second warning is a failure; Discard ends it.
        const bool again = retry && told.size() == 1;
        // The cause has to be gone before Retry is clicked, because the new attempt starts as soon
        // as the box closes.
        if (again) {
            unblock();
        }
        QTest::mouseClick(box->button(again ? QMessageBox::Retry : QMessageBox::Discard),
                          Qt::LeftButton);
    });
    answer.start(20);
    window.close();
    answer.stop();
    // Needed for the Discard rows, where the cause is still in force; the checks below and the
    // rows that follow need the folder and the limits as they were.
    unblock();
    // None would mean a silent failure, and two that the save failed again although the cause was
    // gone.
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(file), qPrintable(told.first()));
    QVERIFY2(told.first().contains(reason), qPrintable(told.first()));
    QVERIFY(!window.isVisible());

    // Nothing is left beside the file.
    QCOMPARE(QDir(config).entryList(QDir::Files), QStringList{"Tarnwick.conf"});
    // Byte for byte the same: a file that was cut short or partly rewritten would show here.
    if (!retry) {
        QVERIFY(previous.open(QIODevice::ReadOnly));
        QCOMPARE(previous.readAll(), before);
        previous.close();
    }
    if (cause == "read-only") {
        // Gives the folder its write permission back, so that it can be cleaned up. The rest is
        // left out for this row, whose file was just found unchanged and still holds the
        // unreadable line.
        QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return;
    }
    // What the next start reads; windows of this process share their lists, so the file is
    // read on its own.
    QSettings next(file, QSettings::IniFormat);
    const ProgramState s = readProgramState(next);
    QCOMPARE(s.macros.size(), 5);
    QCOMPARE(s.bauds, retry ? QStringList({"1200", "2400"}) : QStringList{"1200"});
    // The newest command comes first: the long line after Retry, or one of the stored commands of
    // 40 characters after Discard.
    QCOMPARE(s.commandHistory.value(0).size(), retry ? 20000 : 40);
}

QTEST_MAIN(TestPersistence)
#include "tst_persistence.moc"
