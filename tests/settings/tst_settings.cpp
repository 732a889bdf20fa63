/*
 * Clicks through the shared settings window and the main window as a user would, then checks the
 * controls, the log view and the files on disk. Settings::instance() is one window for the whole
 * run, while the stores are files under a TestEnvironment folder that is reset before each test. A
 * test writes its store files first and shows the window or opens a store afterwards, because that
 * is when they are read. Results are read back from disk with separate QSettings objects. The
 * location codes 1, 2 and 3 stand for the local, user and native store and tie radio buttons,
 * store names and files together.
 */
#include "mainwindow.h"
#include "settings.h"

#include "testenv.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void detection_data();
    void detection();
    void openStoreByCode_data();
    void openStoreByCode();
    void formTexts();
    void showLoadsControls_data();
    void showLoadsControls();
    void apply_data();
    void apply();
    void colorDialog_data();
    void colorDialog();
    void cancelWritesNothing();
    void restoringMinimizedKeepsChoices();
    void contrastColor_data();
    void contrastColor();
    void viewAppearanceAtStart_data();
    void viewAppearanceAtStart();
    void viewFollowsOk();
    void unwritableStores();

private:
    QString storePath(const QString &store) const;
    void prepare(const QString &store, const QString &content);
    QString readKey(const QString &store, const QString &key) const;
    QStringList filesOnDisk() const;

    // Made once in initTestCase() and kept until the test object goes. The path helpers
    // dereference it, so none of them may run earlier.
    QScopedPointer<TestEnvironment> env;
};

namespace {

// Gives null unless a descendant of the shared window has both this object name and type T, so
// renaming a control in the form breaks the tests here.
template<typename T>
T *child(const char *name)
{
    return Settings::instance()->findChild<T *>(QString::fromLatin1(name));
}

// Indexed by location code.
const QStringList buttons = {QString(), QStringLiteral("rbLocalIni"),
                             QStringLiteral("rbSystemIni"), QStringLiteral("rbNative")};
// Runs parallel to buttons, and entry 0 is a filler so that the index equals the number stored
// under "location". apply() relies on this: "rbSystemIni" is at index 2, which gives "user". Loops
// over real stores skip the filler with mid(1).
const QStringList storeNames = {QString(), QStringLiteral("local"), QStringLiteral("user"),
                                QStringLiteral("native")};

// The result is compared as a whole string, so spacing and punctuation have to match the window's
// style sheet exactly.
QString styleOf(const QString &color, const QString &contrast)
{
    return QStringLiteral("QPushButton { background-color : %1; color : %2; }")
        .arg(color, contrast);
}

// Clicks a colour button and answers the colour dialog it opens as a user would: picks
// `answer` and presses OK, or presses Cancel when `answer` is invalid. Gives the colour the
// dialog started with, or an invalid one when no dialog opened.
QColor clickColorButton(QPushButton *button, const QColor &answer)
{
    // The click has to return while the dialog is still open, so the dialog must not run its own
    // event loop; with exec() this line would wait until somebody closed it.
    QTest::mouseClick(button, Qt::LeftButton);
    auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
    auto *buttons = dialog ? dialog->findChild<QDialogButtonBox *>() : nullptr;
    if (!buttons) {
        return QColor();
    }
    // Read before the answer is set, since setCurrentColor() overwrites it.
    const QColor initial = dialog->currentColor();
    if (answer.isValid()) {
        dialog->setCurrentColor(answer);
    }
    QTest::mouseClick(buttons->button(answer.isValid() ? QDialogButtonBox::Ok
                                                       : QDialogButtonBox::Cancel),
                      Qt::LeftButton);
    return initial;
}

// Presses the real button, so the connection from the button box to the window is tested along
// with what OK does.
void clickOk()
{
    QTest::mouseClick(child<QDialogButtonBox>("bbClose")->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
}

// A real family that reads back under its own name: fontconfig also lists generic aliases
// such as "Serif", which the font combo resolves to the family behind them.
QString installedFamily()
{
    const QStringList families = QFontDatabase().families();
    for (auto it = families.crbegin(); it != families.crend(); ++it) {
        // QFontInfo reports the family actually matched, so a name that resolves to another family
        // fails the comparison and the search goes on.
        if (QFontInfo(QFont(*it)).family() == *it) {
            return *it;
        }
    }
    // Empty when no family passes; viewFollowsOk() checks for that before it uses the name.
    return QString();
}

} // namespace

// These paths are compared with QSettings::fileName(), so they must agree with where the program
// looks. The local store lies in the root of the environment, the other two in its configuration
// folder.
QString TestSettings::storePath(const QString &store) const
{
    if (store == QLatin1String("local")) {
        return QDir(env->path()).filePath(QStringLiteral("tarnwick.ini"));
    }
    // Whatever is neither "local" nor "user" ends up here as native, so callers have to spell the
    // names as storeNames does.
    const QString name = store == QLatin1String("user") ? QStringLiteral("Tarnwick.ini")
                                                         : QStringLiteral("Tarnwick.conf");
    return QDir(env->configPath()).filePath(name);
}

// A null content leaves the store absent, "-" makes a store without "location", "dir" puts a
// directory where the file belongs; anything else is written as its "location".
void TestSettings::prepare(const QString &store, const QString &content)
{
    // Tests for null and not for empty: an empty but non-null string would go on and be written as
    // an empty "location".
    if (content.isNull()) {
        return;
    }
    if (content == QLatin1String("dir")) {
        // The path then exists but cannot be opened as a file, which differs from a missing store.
        // A failing QVERIFY leaves this helper only, not the test that called it.
        QVERIFY(QDir().mkpath(storePath(store)));
        return;
    }
    // The destructor writes the file at the end of the function, so the store is on disk when
    // prepare() returns.
    QSettings settings(storePath(store), QSettings::IniFormat);
    if (content == QLatin1String("-")) {
        // Some key has to be set, because QSettings creates no file when nothing was changed.
        settings.setValue(QStringLiteral("port"), QStringLiteral("ttyS0"));
    } else {
        settings.setValue(QStringLiteral("location"), content);
    }
}

// A missing key or file gives a null string, which apply() uses to tell "not written" from
// "written empty". The native store is read as INI too, which fits platforms such as Linux where
// Qt keeps native settings in INI text.
QString TestSettings::readKey(const QString &store, const QString &key) const
{
    return QSettings(storePath(store), QSettings::IniFormat).value(key).toString();
}

// Lists files and directories below the root by relative path, so an unwanted empty folder shows
// up as well. Hidden entries are left out.
QStringList TestSettings::filesOnDisk() const
{
    QStringList files;
    QDirIterator it(env->path(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << QDir(env->path()).relativeFilePath(it.next());
    }
    // QDirIterator promises no order, and callers compare whole lists.
    files.sort();
    return files;
}

void TestSettings::initTestCase()
{
    env.reset(new TestEnvironment);
}

void TestSettings::init()
{
    // This calls reset() of the environment, not of the pointer. Qt Test runs init() before each
    // test and each data row, and tests count on an empty folder afterwards: cancelWritesNothing()
    // expects an empty listing without clearing anything.
    env->reset();
}

// Runs after each row, also a failed one. A window left open would make the next show() do
// nothing, and the controls would keep values from the row before.
void TestSettings::cleanup()
{
    Settings::instance()->hide();
}

// The first two columns are contents for prepare(), the last is a store name for storePath(). The
// search starts at the local store: 1 stays there, 2 passes on to the user store, 3 means native.
// With no local file the user store is asked directly.
void TestSettings::detection_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("expected");

    const QString none;
    QTest::newRow("no stores") << none << none << "native";
    QTest::newRow("local names itself") << "1" << "2" << "local";
    QTest::newRow("local hands over to user") << "2" << "2" << "user";
    QTest::newRow("handed over, user names native") << "2" << "3" << "native";
    QTest::newRow("handed over, user missing") << "2" << none << "native";
    QTest::newRow("handed over, user without key") << "2" << "-" << "native";
    QTest::newRow("local names native") << "3" << "2" << "native";
    // A local file without the key ends at native although the user store names itself; a missing
    // local file would have led to the user store.
    QTest::newRow("local without key") << "-" << "2" << "native";
    // A key that is present but useless keeps its own store. Had the search gone on, the user
    // store with its 3 would have led to native.
    QTest::newRow("local key no number") << "abc" << "3" << "local";
    QTest::newRow("local key out of range") << "7" << none << "local";
    QTest::newRow("local unreadable") << "dir" << "2" << "native";
    QTest::newRow("user names itself") << none << "2" << "user";
    QTest::newRow("user names native") << none << "3" << "native";
    QTest::newRow("user without key") << none << "-" << "native";
    // The user store points at a local file that does not exist, so the user store itself stays in
    // use.
    QTest::newRow("user names local, which is gone") << none << "1" << "user";
}

void TestSettings::detection()
{
    QFETCH(QString, local);
    QFETCH(QString, user);
    QFETCH(QString, expected);
    prepare(QStringLiteral("local"), local);
    prepare(QStringLiteral("user"), user);
    const QStringList before = filesOnDisk();

    // The caller owns the QSettings that openStore() returns, hence the scoped pointer.
    QScopedPointer<QSettings> store(Settings::instance()->openStore(Detect));
    QCOMPARE(store->fileName(), storePath(expected));
    // Destroying the object flushes pending changes, so anything that detection wrote would show
    // in the listing that follows.
    store.reset();
    QCOMPARE(filesOnDisk(), before);
}

void TestSettings::openStoreByCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");

    QTest::newRow("local") << int(LocalIni) << "local";
    QTest::newRow("user") << int(SystemIni) << "user";
    QTest::newRow("native") << int(Native) << "native";
    // -1 and 4 lie outside the codes 1 to 3. They give "local" because the test puts location 1
    // into tarnwick.ini, so that is the store in use.
    QTest::newRow("below range") << -1 << "local";
    QTest::newRow("above range") << 4 << "local";
}

// Codes 1 to 3 open their store whatever tarnwick.ini says; other codes open the one in use.
void TestSettings::openStoreByCode()
{
    QFETCH(int, code);
    QFETCH(QString, expected);
    prepare(QStringLiteral("local"), QStringLiteral("1"));

    QScopedPointer<QSettings> store(Settings::instance()->openStore(code));
    QCOMPARE(store->fileName(), storePath(expected));
}

void TestSettings::formTexts()
{
    Settings *window = Settings::instance();
    QCOMPARE(window->objectName(), QStringLiteral("Settings"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Settings"));
    const QList<QPair<const char *, QString>> texts = {
        {"label", "Set font:"},
        {"label_2", "Text color:"},
        {"label_3", "Background color:"},
        {"label_4", "Store settings in:"},
        {"rbLocalIni", "INI-file in program dir"},
        {"rbSystemIni", "INI-file in user dir"},
        {"rbNative", "System registry"},
    };
    for (const auto &text : texts) {
        // Looked up as a plain QWidget, with the text read as a property, so one table serves
        // labels and radio buttons alike.
        QWidget *widget = child<QWidget>(text.first);
        QVERIFY2(widget, text.first);
        QCOMPARE(widget->property("text").toString(), text.second);
    }
}

// A null textColor means that no file is written at all, while "" stores empty values; both have
// to end in black on white.
void TestSettings::showLoadsControls_data()
{
    QTest::addColumn<QString>("textColor");
    QTest::addColumn<QString>("backColor");
    QTest::addColumn<QString>("textShown");
    QTest::addColumn<QString>("textContrast");
    QTest::addColumn<QString>("backShown");
    QTest::addColumn<QString>("backContrast");

    const QString white = QStringLiteral("#ffffff");
    const QString black = QStringLiteral("#000000");
    QTest::newRow("nothing stored") << QString() << QString() << black << white << white << black;
    // A colour name is accepted in the store but shown in hex form, so "yellow" appears as
    // "#ffff00". It is bright enough to need black lettering, while red gets white.
    QTest::newRow("stored forms") << "#ff0000" << "yellow" << "#ff0000" << white << "#ffff00"
                                  << black;
    // QColor knows no form with five hex digits, so "#12345" is as useless as an unknown name and
    // the default is shown.
    QTest::newRow("unparsable") << "nocolour" << "#12345" << black << white << white << black;
    QTest::newRow("empty") << "" << "" << black << white << white << black;
}

void TestSettings::showLoadsControls()
{
    QFETCH(QString, textColor);
    QFETCH(QString, backColor);
    QFETCH(QString, textShown);
    QFETCH(QString, textContrast);
    QFETCH(QString, backShown);
    QFETCH(QString, backContrast);
    const QString family = installedFamily();
    if (!textColor.isNull()) {
        // The object goes out of scope at the end of this block and so writes its file before the
        // window is shown.
        QSettings store(storePath(QStringLiteral("native")), QSettings::IniFormat);
        store.setValue(QStringLiteral("textcolor"), textColor);
        store.setValue(QStringLiteral("backcolor"), backColor);
        store.setValue(QStringLiteral("font"), family);
    }

    Settings::instance()->show();
    auto *text = child<QPushButton>("pbFontColor");
    auto *back = child<QPushButton>("pbBackColor");
    QCOMPARE(text->text(), textShown);
    QCOMPARE(text->styleSheet(), styleOf(textShown, textContrast));
    QCOMPARE(back->text(), backShown);
    QCOMPARE(back->styleSheet(), styleOf(backShown, backContrast));
    // None of the rows stores a "location" or creates one of the other two files, so native is in
    // use throughout.
    QVERIFY(child<QRadioButton>("rbNative")->isChecked());
    if (!textColor.isNull()) {
        QCOMPARE(child<QFontComboBox>("cbFont")->currentFont().family(), family);
    }
}

// The first three columns are contents for prepare(). "shown" is the button expected to be checked
// when the window opens, "click" the one pressed before OK; a null click means OK without a
// change.
void TestSettings::apply_data()
{
    QTest::addColumn<QString>("native");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("click");

    const QString none;
    QTest::newRow("first OK") << none << none << none << "rbNative" << none;
    QTest::newRow("native to local") << none << none << none << "rbNative" << "rbLocalIni";
    QTest::newRow("native to user") << none << none << none << "rbNative" << "rbSystemIni";
    QTest::newRow("local to user") << none << "1" << none << "rbLocalIni" << "rbSystemIni";
    QTest::newRow("user back to local") << none << "2" << "2" << "rbSystemIni" << "rbLocalIni";
    QTest::newRow("user to native") << none << "2" << "2" << "rbSystemIni" << "rbNative";
    // tarnwick.ini says 3 and comes first in the search, yet the detection after OK has to arrive
    // at the user store.
    QTest::newRow("native to user past tarnwick.ini")
        << none << "3" << none << "rbNative" << "rbSystemIni";
    // "abc" keeps the local store in use, and a plain OK has to replace it with 1.
    QTest::newRow("local key damaged") << none << "abc" << none << "rbLocalIni" << none;
    // The native store holds 1 but no local file exists, so native stays in use and OK has to
    // correct the key to 3.
    QTest::newRow("native key stale") << "1" << none << none << "rbNative" << none;
}

// OK records the choice in the store in use, writes the four keys into the chosen store only,
// and the very next detection finds the chosen store.
void TestSettings::apply()
{
    QFETCH(QString, native);
    QFETCH(QString, local);
    QFETCH(QString, user);
    QFETCH(QString, shown);
    QFETCH(QString, click);
    prepare(QStringLiteral("native"), native);
    prepare(QStringLiteral("local"), local);
    prepare(QStringLiteral("user"), user);
    // Noted before the window opens, so that files created by showing it or by OK can be told from
    // those the row prepared.
    QStringList existed;
    for (const QString &store : storeNames.mid(1)) {
        if (QFile::exists(storePath(store))) {
            existed << store;
        }
    }

    Settings *window = Settings::instance();
    QSignalSpy updated(window, &Settings::updated);
    window->show();
    QVERIFY(child<QRadioButton>(qPrintable(shown))->isChecked());
    if (!click.isNull()) {
        QTest::mouseClick(child<QRadioButton>(qPrintable(click)), Qt::LeftButton);
    }
    clickOk();
    QVERIFY(window->isHidden());
    QCOMPARE(updated.count(), 1);

    // With "rbLocalIni" shown and "rbSystemIni" clicked, wasInUse is "local", code is 2 and chosen
    // is "user". Both files must then say 2: the old store hands over and the new one names
    // itself.
    const QString wasInUse = storeNames.at(buttons.indexOf(shown));
    const int code = buttons.indexOf(click.isNull() ? shown : click);
    const QString chosen = storeNames.at(code);
    QCOMPARE(readKey(wasInUse, QStringLiteral("location")), QString::number(code));
    QCOMPARE(readKey(chosen, QStringLiteral("location")), QString::number(code));
    QCOMPARE(readKey(chosen, QStringLiteral("textcolor")), QStringLiteral("#000000"));
    QCOMPARE(readKey(chosen, QStringLiteral("backcolor")), QStringLiteral("#ffffff"));
    QCOMPARE(readKey(chosen, QStringLiteral("font")),
             child<QFontComboBox>("cbFont")->currentFont().family());
    for (const QString &store : storeNames.mid(1)) {
        if (store == chosen) {
            continue;
        }
        // Null, and not merely empty, so the key must be missing. The store that was in use gets
        // the new location but no colours.
        QVERIFY2(readKey(store, QStringLiteral("textcolor")).isNull(), qPrintable(store));
        // The store that was in use may be created just to record the choice. A store that is
        // neither old nor chosen must not appear or vanish.
        if (store != wasInUse) {
            QCOMPARE(QFile::exists(storePath(store)), existed.contains(store));
        }
    }
    QScopedPointer<QSettings> inUse(window->openStore(Detect));
    QCOMPARE(inUse->fileName(), storePath(chosen));
}

// An invalid answer makes clickColorButton() press Cancel, and the stored "#112233" has to
// survive. Each button is tested with the other colour as otherKey.
void TestSettings::colorDialog_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("otherKey");
    QTest::addColumn<QColor>("answer");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text chosen") << "pbFontColor" << "textcolor" << "backcolor"
                                 << QColor(0xab, 0xcd, 0xef) << "#abcdef";
    QTest::newRow("text cancelled") << "pbFontColor" << "textcolor" << "backcolor" << QColor()
                                    << "#112233";
    QTest::newRow("back chosen") << "pbBackColor" << "backcolor" << "textcolor"
                                 << QColor(0xab, 0xcd, 0xef) << "#abcdef";
    QTest::newRow("back cancelled") << "pbBackColor" << "backcolor" << "textcolor" << QColor()
                                    << "#112233";
}

void TestSettings::colorDialog()
{
    QFETCH(QString, button);
    QFETCH(QString, key);
    QFETCH(QString, otherKey);
    QFETCH(QColor, answer);
    QFETCH(QString, expected);
    {
        QSettings store(storePath(QStringLiteral("native")), QSettings::IniFormat);
        // The two keys hold different colours, so a button wired to the wrong key would show or
        // save "#445566".
        store.setValue(key, QStringLiteral("#112233"));
        store.setValue(otherKey, QStringLiteral("#445566"));
    }

    Settings::instance()->show();
    auto *pushButton = child<QPushButton>(qPrintable(button));
    // Also fails when no dialog opened, because the helper then returns an invalid colour.
    QCOMPARE(clickColorButton(pushButton, answer), QColor(0x11, 0x22, 0x33));
    // OK and Cancel must both close the dialog; one still open would block the click on the
    // window's own OK.
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(pushButton->text(), expected);
    QVERIFY(pushButton->styleSheet().contains(expected));
    clickOk();
    QCOMPARE(readKey(QStringLiteral("native"), key), expected);
    QCOMPARE(readKey(QStringLiteral("native"), otherKey), QStringLiteral("#445566"));
}

// Cancel forgets everything chosen since the window was shown, and writes nothing.
void TestSettings::cancelWritesNothing()
{
    Settings *window = Settings::instance();
    window->show();
    clickColorButton(child<QPushButton>("pbFontColor"), QColor(0xab, 0xcd, 0xef));
    QTest::mouseClick(child<QRadioButton>("rbLocalIni"), Qt::LeftButton);
    QTest::mouseClick(child<QDialogButtonBox>("bbClose")->button(QDialogButtonBox::Cancel),
                      Qt::LeftButton);
    QVERIFY(window->isHidden());
    // Not even the configuration folder may have been created.
    QCOMPARE(filesOnDisk(), QStringList());

    // It is the same window object, so the discarded colour and button would still be there if
    // showing did not load the controls again.
    window->show();
    QCOMPARE(child<QPushButton>("pbFontColor")->text(), QStringLiteral("#000000"));
    QVERIFY(child<QRadioButton>("rbNative")->isChecked());
}

void TestSettings::restoringMinimizedKeepsChoices()
{
    Settings *window = Settings::instance();
    window->show();
    QTest::mouseClick(child<QRadioButton>("rbLocalIni"), Qt::LeftButton);
    clickColorButton(child<QPushButton>("pbBackColor"), QColor(0xab, 0xcd, 0xef));
    // Qt can send a show event when a minimized window comes back. Loading the controls on that
    // event would throw away choices that exist nowhere but in the controls.
    window->setWindowState(Qt::WindowMinimized);
    window->setWindowState(Qt::WindowNoState);
    QVERIFY(child<QRadioButton>("rbLocalIni")->isChecked());
    QCOMPARE(child<QPushButton>("pbBackColor")->text(), QStringLiteral("#abcdef"));
}

// A grey has its channel value as luminance, so the two grey rows pin the limit: 150 still gets
// white, 151 gets black. With the usual weight of 0.587 for green, pure green comes to 0.587 * 255
// = 149.7 and stays just below it.
void TestSettings::contrastColor_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("red, luminance 76") << QColor(Qt::red) << QColor(Qt::white);
    QTest::newRow("green, luminance 149") << QColor(Qt::green) << QColor(Qt::white);
    QTest::newRow("grey 150") << QColor(150, 150, 150) << QColor(Qt::white);
    QTest::newRow("grey 151") << QColor(151, 151, 151) << QColor(Qt::black);
    QTest::newRow("yellow, luminance 225") << QColor(Qt::yellow) << QColor(Qt::black);
    QTest::newRow("invalid") << QColor() << QColor(Qt::white);
}

void TestSettings::contrastColor()
{
    QFETCH(QColor, color);
    QFETCH(QColor, expected);
    // The :: is needed because inside the class the plain name means this test slot.
    QCOMPARE(::contrastColor(color), expected);
}

void TestSettings::viewAppearanceAtStart_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("textColor");
    QTest::addColumn<QString>("backColor");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("base");

    QTest::newRow("nothing stored") << QString() << QString() << QString() << "Consolas"
                                    << QColor(Qt::black) << QColor(Qt::white);
    // The family need not be installed: QFont::family() returns the name that was asked for, not
    // the font found for it. The same holds for "Consolas" in the other rows.
    QTest::newRow("stored") << "Tarnwick Mono" << "#102030" << "navy" << "Tarnwick Mono"
                            << QColor(0x10, 0x20, 0x30) << QColor(0, 0, 0x80);
    // An empty family, four hex digits and an unknown name are each unusable, so each falls back
    // to its own default.
    QTest::newRow("unusable") << "" << "#1020" << "notacolour" << "Consolas"
                              << QColor(Qt::black) << QColor(Qt::white);
}

// The view takes its look from the store in use, here tarnwick.ini.
void TestSettings::viewAppearanceAtStart()
{
    QFETCH(QString, font);
    QFETCH(QString, textColor);
    QFETCH(QString, backColor);
    QFETCH(QString, family);
    QFETCH(QColor, text);
    QFETCH(QColor, base);
    if (!font.isNull()) {
        QSettings store(storePath(QStringLiteral("local")), QSettings::IniFormat);
        // Without this key detection would pass over tarnwick.ini and take the native store.
        store.setValue(QStringLiteral("location"), int(LocalIni));
        store.setValue(QStringLiteral("font"), font);
        store.setValue(QStringLiteral("textcolor"), textColor);
        store.setValue(QStringLiteral("backcolor"), backColor);
    }

    // Built after the file is written, because the look is loaded during construction; the window
    // is never shown here.
    MainWindow window;
    auto *log = window.findChild<QPlainTextEdit *>(QStringLiteral("log"));
    QCOMPARE(log->font().family(), family);
    QCOMPARE(log->font().pointSize(), 10);
    // A palette keeps separate colours for each group, so setting just one would change the look
    // when the window loses focus or is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QCOMPARE(log->palette().color(group, QPalette::Text), text);
        QCOMPARE(log->palette().color(group, QPalette::Base), base);
    }
}

void TestSettings::viewFollowsOk()
{
    MainWindow window;
    window.show();
    auto *log = window.findChild<QPlainTextEdit *>(QStringLiteral("log"));
    auto *send = window.findChild<QComboBox *>(QStringLiteral("cbSend"));
    // Remembered to show that the chosen font reaches the log but not the send box.
    const QString sendFamily = send->font().family();
    QTest::mouseClick(window.findChild<QToolButton *>(QStringLiteral("pbSettings")),
                      Qt::LeftButton);
    QVERIFY(Settings::instance()->isVisible());

    const QString family = installedFamily();
    QVERIFY(!family.isEmpty());
    child<QFontComboBox>("cbFont")->setCurrentFont(QFont(family));
    clickColorButton(child<QPushButton>("pbFontColor"), QColor(0xab, 0xcd, 0xef));
    clickColorButton(child<QPushButton>("pbBackColor"), QColor(0x12, 0x34, 0x56));
    // The store changes in the same step as the look, so the view has to follow OK even when the
    // values go to another store than before.
    QTest::mouseClick(child<QRadioButton>("rbSystemIni"), Qt::LeftButton);
    clickOk();

    QCOMPARE(log->font().family(), family);
    QCOMPARE(log->palette().color(QPalette::Text), QColor(0xab, 0xcd, 0xef));
    QCOMPARE(log->palette().color(QPalette::Base), QColor(0x12, 0x34, 0x56));
    QCOMPARE(send->font().family(), sendFamily);
}

// With nowhere to write, OK neither fails nor puts the settings somewhere else.
void TestSettings::unwritableStores()
{
    // A file where the configuration directory belongs: neither store can be read or written.
    QVERIFY(QDir(env->configPath()).removeRecursively());
    // No folder can be created where a file of that name exists, and this holds for the superuser
    // too, whom file permissions would not stop.
    QFile blocker(env->configPath());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    MainWindow window;
    auto *log = window.findChild<QPlainTextEdit *>(QStringLiteral("log"));
    QCOMPARE(log->palette().color(QPalette::Base), QColor(Qt::white));
    Settings::instance()->show();
    QVERIFY(child<QRadioButton>("rbNative")->isChecked());
    clickColorButton(child<QPushButton>("pbBackColor"), QColor(0x12, 0x34, 0x56));
    clickOk();
    // The blocking file is all there is, so OK did not fall back to creating tarnwick.ini.
    QCOMPARE(filesOnDisk(), QStringList{QStringLiteral("config")});
}

// Creates the QApplication that the widgets need before any test runs.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
