#include "mainwindow.h"
#include "macrosviewmodel.h"
#include "serialcombo.h"

#include "ptydevice.h"
#include "testenv.h"
#include "windowdriver.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>

// The macro dock of a real main window, driven through its widgets.
class Panel
{
public:
    Panel()
        : table(window.findChild<QTableView *>(QStringLiteral("tvMacros")))
        , name(window.findChild<QLineEdit *>(QStringLiteral("leMacroName")))
        , data(window.findChild<QLineEdit *>(QStringLiteral("leMacroData")))
        , key(window.findChild<QKeySequenceEdit *>(QStringLiteral("ksMacroKey")))
        , interval(window.findChild<QSpinBox *>(QStringLiteral("sbRepeat")))
        , repeat(window.findChild<QPushButton *>(QStringLiteral("pbRepeat")))
        , add(window.findChild<QPushButton *>(QStringLiteral("pbAddMacro")))
        , del(window.findChild<QPushButton *>(QStringLiteral("pbDelMacro")))
        , model(qobject_cast<MacrosViewModel *>(table->model()))
        , tester(model)
    {
        window.show();
        window.activateWindow();
    }

    bool ready() { return QTest::qWaitForWindowActive(&window); }

    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        ::clickRow(table, row, modifiers);
    }

    static void type(QWidget *edit, const QString &text)
    {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Delete);
        } else {
            QTest::keyClicks(edit, text);
        }
    }

    // Adds a macro with "Add", makes it current and fills it in through the editor.
    void addMacro(const QString &macroName, const QString &macroData, int period = 0)
    {
        QTest::mouseClick(add, Qt::LeftButton);
        clickRow(model->rowCount() - 1);
        type(name, macroName);
        type(data, macroData);
        if (period != 0) {
            type(interval, QString::number(period));
        }
    }

    // The key editor commits a recording a second after the last key is released.
    void recordKey(int row, const QKeySequence &keys)
    {
        clickRow(row);
        QSignalSpy finished(key, &QKeySequenceEdit::editingFinished);
        key->setFocus();
        QTest::keySequence(key, keys);
        QTRY_COMPARE(finished.count(), 1);
        table->setFocus(); // the key editor takes every key while it has the focus
    }

    void clickSend(int row)
    {
        QAbstractButton *button = sendButton(table, row);
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("S"));
        click(button);
    }

    // Types the device's path into the port selector and opens it.
    bool openPort(PtyDevice &pty)
    {
        if (!pty.isValid()) {
            return false;
        }
        ::openPort(window, pty.path());
        auto *log = window.findChild<QPlainTextEdit *>(QStringLiteral("log"));
        return QTest::qWaitFor(
            [log] { return log->toPlainText().contains(QStringLiteral("Port open ok")); });
    }

    QStringList names() const
    {
        QStringList out;
        for (const Macro_t &macro : model->macros) {
            out << macro.name;
        }
        return out;
    }

    QList<QShortcut *> shortcuts() const { return window.findChildren<QShortcut *>(); }

    MainWindow window;
    QTableView *table;
    QLineEdit *name;
    QLineEdit *data;
    QKeySequenceEdit *key;
    QSpinBox *interval;
    QPushButton *repeat;
    QPushButton *add;
    QPushButton *del;
    MacrosViewModel *model;
    QAbstractItemModelTester tester;
};

class TestMacroPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void selectingShowsTheMacro();
    void editsGoIntoTheCurrentMacro();
    void noCurrentMacro();
    void addTakesTyping();
    void deleteSelection_data();
    void deleteSelection();
    void sendButtonSendsItsRow();
    void shortcutFiresOnActiveWindow();
    void keyOfAnAction_data();
    void keyOfAnAction();
    void repeatSendsUntilSwitchedOff();
    void intervalZeroStartsNothing();
    void removalKeepsSourcesWithTheirMacros();
    void scatteredRemovalKeepsSources();
    void thousandMacros();
    void scrollBarFollowsRows_data();
    void scrollBarFollowsRows();

private:
    QScopedPointer<TestEnvironment> env;
};

namespace {

QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage iconImage(const char *path)
{
    return iconImage(QIcon(QString::fromLatin1(path)));
}

QImage headerImage(const Panel &panel, int row)
{
    return panel.model->headerData(row, Qt::Vertical, Qt::DecorationRole)
        .value<QPixmap>().toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage pixmapImage(const char *path)
{
    return QPixmap(QString::fromLatin1(path)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Silence is shown with PtyDevice::readUntil: another macro repeating beside the one under
// test proves the event loop ran long enough for a timer that should be silent to have
// fired. The port writes from the event loop, so a byte sent just before a switch-off may
// still arrive after it: reading up to one anchor first passes over it.

void TestMacroPanel::initTestCase()
{
    env.reset(new TestEnvironment);
}

void TestMacroPanel::init()
{
    env->reset();
}

void TestMacroPanel::selectingShowsTheMacro()
{
    Panel panel;
    QVERIFY(panel.ready());
    // Before any macro is current the editor is empty, and repeat shows its start icon.
    QVERIFY(panel.name->text().isEmpty());
    QCOMPARE(iconImage(panel.repeat->icon()), iconImage("://icons/img/play.png"));

    panel.addMacro(QStringLiteral("first"), QStringLiteral("one"), 250);
    panel.recordKey(0, QKeySequence(Qt::Key_F5));
    panel.addMacro(QStringLiteral("second"), QStringLiteral("two"));
    panel.clickRow(0);
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    QVERIFY(panel.model->macros.at(0).active);

    panel.clickRow(1);
    QCOMPARE(panel.name->text(), QStringLiteral("second"));
    QCOMPARE(panel.data->text(), QStringLiteral("two"));
    QVERIFY(panel.key->keySequence().isEmpty());
    QCOMPARE(panel.interval->value(), 0);
    QVERIFY(!panel.repeat->isChecked());
    QCOMPARE(iconImage(panel.repeat->icon()), iconImage("://icons/img/play.png"));
    QCOMPARE(headerImage(panel, 1), pixmapImage(":/icons/img/macropassive.png"));

    panel.clickRow(0);
    QCOMPARE(panel.name->text(), QStringLiteral("first"));
    QCOMPARE(panel.data->text(), QStringLiteral("one"));
    QCOMPARE(panel.key->keySequence(), QKeySequence(Qt::Key_F5));
    QCOMPARE(panel.interval->value(), 250);
    QVERIFY(panel.repeat->isChecked());
    QCOMPARE(iconImage(panel.repeat->icon()), iconImage("://icons/img/stopmacro.png"));
    QCOMPARE(headerImage(panel, 0), pixmapImage(":/icons/img/macroactive.png"));

    // Showing a macro writes nothing into it.
    QCOMPARE(panel.names(), QStringList({"first", "second"}));
    QCOMPARE(panel.model->macros.at(1).data, QStringLiteral("two"));
    QCOMPARE(panel.model->macros.at(0).keys, QKeySequence(Qt::Key_F5));
}

void TestMacroPanel::editsGoIntoTheCurrentMacro()
{
    Panel panel;
    QVERIFY(panel.ready());
    panel.addMacro(QStringLiteral("a"), QStringLiteral("x"));
    panel.addMacro(QStringLiteral("b"), QStringLiteral("y"));
    QSignalSpy updated(panel.model, &MacrosViewModel::updated);

    // The cell follows every keystroke, and a rename rebuilds no shortcut.
    panel.clickRow(0);
    Panel::type(panel.name, QString());
    for (const QString &typed : {QStringLiteral("N"), QStringLiteral("Ne"),
                                 QStringLiteral("New")}) {
        QTest::keyClick(panel.name, typed.back().toLatin1());
        QCOMPARE(panel.model->data(panel.model->index(0, 0)).toString(), typed);
    }
    Panel::type(panel.data, QStringLiteral("sent"));
    Panel::type(panel.interval, QStringLiteral("40"));
    QCOMPARE(updated.count(), 0);
    QCOMPARE(panel.model->macros.at(0).data, QStringLiteral("sent"));
    QCOMPARE(panel.model->macros.at(0).interval, 40);
    QCOMPARE(panel.model->macros.at(1).name, QStringLiteral("b"));

    // A recorded key rebuilds the shortcuts: one per macro, in row order, with its key.
    panel.recordKey(1, QKeySequence(Qt::Key_F6));
    QVERIFY(updated.count() >= 1);
    const QList<QShortcut *> shortcuts = panel.shortcuts();
    QCOMPARE(shortcuts.size(), 2);
    QCOMPARE(shortcuts.at(0)->key(), QKeySequence());
    QCOMPARE(shortcuts.at(1)->key(), QKeySequence(Qt::Key_F6));
    QCOMPARE(panel.model->macros.at(1).keys, QKeySequence(Qt::Key_F6));
    QCOMPARE(panel.model->macros.at(0).keys, QKeySequence());

    // Moving between macros with different keys alters neither, so nothing is rebuilt.
    updated.clear();
    panel.clickRow(0);
    panel.clickRow(1);
    QCOMPARE(updated.count(), 0);
    QCOMPARE(panel.model->macros.at(0).keys, QKeySequence());
    QCOMPARE(panel.model->macros.at(1).keys, QKeySequence(Qt::Key_F6));
    QCOMPARE(panel.names(), QStringList({"New", "b"}));
}

void TestMacroPanel::noCurrentMacro()
{
    Panel panel;
    QVERIFY(panel.ready());

    // With no current macro the editor writes nowhere and repeat does not switch on.
    QSignalSpy headers(panel.model, &QAbstractItemModel::headerDataChanged);
    Panel::type(panel.name, QStringLiteral("lost"));
    Panel::type(panel.data, QStringLiteral("lost"));
    Panel::type(panel.interval, QStringLiteral("5"));
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    QVERIFY(!panel.repeat->isChecked());
    QTest::mouseClick(panel.add, Qt::LeftButton);
    QTest::mouseClick(panel.add, Qt::LeftButton);
    QCOMPARE(headers.count(), 0);
    for (const Macro_t &macro : panel.model->macros) {
        QCOMPARE(macro.name, QStringLiteral("<Name>"));
        QCOMPARE(macro.data, QStringLiteral("<Data>"));
        QCOMPARE(macro.interval, 0);
        QVERIFY(!macro.active);
    }

    // Removing the last macro leaves none current: the editor is emptied, as at start.
    panel.clickRow(1);
    Panel::type(panel.interval, QStringLiteral("50"));
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    panel.clickRow(0);
    panel.clickRow(1, Qt::ShiftModifier);
    QTest::mouseClick(panel.del, Qt::LeftButton);
    QCOMPARE(panel.model->rowCount(), 0);
    QVERIFY(panel.name->text().isEmpty());
    QVERIFY(panel.data->text().isEmpty());
    QVERIFY(panel.key->keySequence().isEmpty());
    QCOMPARE(panel.interval->value(), 0);
    QVERIFY(!panel.repeat->isChecked());
    QCOMPARE(iconImage(panel.repeat->icon()), iconImage("://icons/img/play.png"));
    QVERIFY(panel.shortcuts().isEmpty());
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    QVERIFY(!panel.repeat->isChecked());
}

// Add makes the new macro current with its name ready to be typed over, at a fresh start and
// with other macros present; what is typed then stays in it.
void TestMacroPanel::addTakesTyping()
{
    Panel panel;
    QVERIFY(panel.ready());
    const auto typeToFocus = [](const QString &text) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QTest::keyClicks(focused, text);
    };
    for (const QString &typed : {QStringLiteral("first"), QStringLiteral("second")}) {
        QTest::mouseClick(panel.add, Qt::LeftButton);
        const int row = panel.model->rowCount() - 1;
        QCOMPARE(panel.table->currentIndex().row(), row);
        QCOMPARE(QApplication::focusWidget(), panel.name);
        typeToFocus(typed);
        QCOMPARE(panel.model->macros.at(row).name, typed);
        QCOMPARE(panel.model->data(panel.model->index(row, 0)).toString(), typed);
    }

    // The key editor and the data field of the new macro take keys as well.
    QSignalSpy finished(panel.key, &QKeySequenceEdit::editingFinished);
    QTest::mouseClick(panel.key, Qt::LeftButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8, Qt::ShiftModifier);
    QTRY_COMPARE(finished.count(), 1);
    QTest::mouseClick(panel.data, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), panel.data);
    QTest::keyClick(panel.data, Qt::Key_A, Qt::ControlModifier);
    typeToFocus(QStringLiteral("payload"));

    panel.clickRow(0);
    panel.clickRow(1);
    QCOMPARE(panel.name->text(), QStringLiteral("second"));
    QCOMPARE(panel.data->text(), QStringLiteral("payload"));
    QCOMPARE(panel.key->keySequence(), QKeySequence(Qt::SHIFT | Qt::Key_F8));
    QCOMPARE(panel.names(), QStringList({"first", "second"}));
    QCOMPARE(panel.model->macros.at(0).data, QStringLiteral("<Data>"));
}

void TestMacroPanel::deleteSelection_data()
{
    using Clicks = QList<QPair<int, int>>; // row, keyboard modifiers
    QTest::addColumn<Clicks>("clicks");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("shown");

    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    QTest::addRow("nothing selected") << Clicks{{2, 0}, {2, ctrl}}
                                      << QStringList({"m0", "m1", "m2", "m3", "m4"}) << "m2";
    QTest::addRow("block 1 to 3") << Clicks{{1, 0}, {3, shift}}
                                  << QStringList({"m0", "m4"}) << "m0";
    QTest::addRow("block 3 up to 1") << Clicks{{3, 0}, {1, shift}}
                                     << QStringList({"m0", "m4"}) << "m0";
    // Separate ctrl-clicks remove the rows clicked and nothing between them. The current
    // macro goes to the row above a removed current one, or below it at the top.
    QTest::addRow("ctrl 1 and 3") << Clicks{{1, 0}, {3, ctrl}}
                                  << QStringList({"m0", "m2", "m4"}) << "m2";
    QTest::addRow("ctrl 0 then 2") << Clicks{{0, 0}, {2, ctrl}}
                                   << QStringList({"m1", "m3", "m4"}) << "m1";
    QTest::addRow("ctrl 2 then 0") << Clicks{{2, 0}, {0, ctrl}}
                                   << QStringList({"m1", "m3", "m4"}) << "m1";
    QTest::addRow("ctrl 4, 0, 1") << Clicks{{4, 0}, {0, ctrl}, {1, ctrl}}
                                  << QStringList({"m2", "m3"}) << "m2";
    // A ctrl-click takes row 2 out of a block; the current row stays though not selected.
    QTest::addRow("block 0 to 3 less 2") << Clicks{{0, 0}, {3, shift}, {2, ctrl}}
                                         << QStringList({"m2", "m4"}) << "m2";
    QTest::addRow("current in the middle") << Clicks{{2, 0}}
                                           << QStringList({"m0", "m1", "m3", "m4"}) << "m1";
    QTest::addRow("current first") << Clicks{{0, 0}}
                                   << QStringList({"m1", "m2", "m3", "m4"}) << "m1";
    QTest::addRow("current last") << Clicks{{4, 0}}
                                  << QStringList({"m0", "m1", "m2", "m3"}) << "m3";
}

void TestMacroPanel::deleteSelection()
{
    using Clicks = QList<QPair<int, int>>;
    QFETCH(Clicks, clicks);
    QFETCH(QStringList, left);
    QFETCH(QString, shown);

    Panel panel;
    QVERIFY(panel.ready());
    for (int i = 0; i < 5; ++i) {
        panel.addMacro(QStringLiteral("m%1").arg(i), QStringLiteral("d%1").arg(i));
    }
    for (const auto &click : clicks) {
        panel.clickRow(click.first, Qt::KeyboardModifiers(click.second));
    }
    QTest::mouseClick(panel.del, Qt::LeftButton);

    QCOMPARE(panel.names(), left);
    QCOMPARE(panel.name->text(), shown);
    QCOMPARE(panel.data->text(), QStringLiteral("d") + shown.mid(1));
    QCOMPARE(panel.shortcuts().size(), left.size());
    for (int row = 0; row < left.size(); ++row) {
        QVERIFY(panel.table->indexWidget(panel.model->index(row, 1)));
    }
}

void TestMacroPanel::sendButtonSendsItsRow()
{
    Panel panel;
    QVERIFY(panel.ready());
    PtyDevice pty;
    QVERIFY(panel.openPort(pty));
    const QStringList data = {"alpha", "beta\\r\\n", "", "$41$"};
    const QList<QByteArray> wire = {"alpha", "beta\r\n", "", "A"};
    for (const QString &text : data) {
        panel.addMacro(QStringLiteral("m"), text);
    }
    for (int row : {1, 3, 0, 2, 1}) {
        panel.clickSend(row);
        if (!wire.at(row).isEmpty()) {
            QCOMPARE(pty.readAtLeast(wire.at(row).size()), wire.at(row));
        }
    }
    // The empty macro (row 2) sent nothing: the next bytes are row 1's.
    QCOMPARE(pty.readAvailable(), QByteArray());

    // The data is read at each firing, so an edit counts at once.
    panel.clickRow(0);
    Panel::type(panel.data, QStringLiteral("gamma"));
    panel.clickSend(0);
    QCOMPARE(pty.readAtLeast(5), QByteArray("gamma"));
}

void TestMacroPanel::shortcutFiresOnActiveWindow()
{
    Panel panel;
    QVERIFY(panel.ready());
    PtyDevice pty;
    QVERIFY(panel.openPort(pty));
    panel.addMacro(QStringLiteral("no key"), QStringLiteral("0"));
    panel.addMacro(QStringLiteral("f5"), QStringLiteral("5"));
    panel.addMacro(QStringLiteral("f7 a"), QStringLiteral("a"));
    panel.addMacro(QStringLiteral("f7 b"), QStringLiteral("b"));
    panel.recordKey(1, QKeySequence(Qt::Key_F5));
    panel.recordKey(2, QKeySequence(Qt::Key_F7));
    panel.recordKey(3, QKeySequence(Qt::Key_F7));
    // Every macro has its shortcut object, the one without a key too.
    QCOMPARE(panel.shortcuts().size(), 4);

    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    panel.table->setFocus();
    QTest::keyClick(&panel.window, Qt::Key_F5);
    QCOMPARE(pty.readAtLeast(1), QByteArray("5"));

    // A key given to two macros fires the first of them, and the editor of either says which
    // other macro has it.
    QTest::keyClick(&panel.window, Qt::Key_F7);
    QCOMPARE(pty.readAtLeast(1), QByteArray("a"));
    auto *inUse = panel.window.findChild<QLabel *>(QStringLiteral("lblKeyInUse"));
    QVERIFY(inUse);
    const QList<QPair<int, QString>> told = {
        {3, "Key F7 is already used by \"f7 a\"; it fires that macro"},
        {2, "Key F7 is also used by \"f7 b\"; it fires this macro"},
        {1, ""},
    };
    for (const auto &row : told) {
        panel.clickRow(row.first);
        QCOMPARE(inUse->isVisible(), !row.second.isEmpty());
        QCOMPARE(inUse->text(), row.second);
        QCOMPARE(panel.key->toolTip(), row.second);
    }

    // Once the first has another key, the key fires the second; a key change counts at once.
    panel.recordKey(2, QKeySequence(Qt::Key_F9));
    QVERIFY(!inUse->isVisible());
    QTest::keyClick(&panel.window, Qt::Key_F7);
    QTest::keyClick(&panel.window, Qt::Key_F9);
    QCOMPARE(pty.readAtLeast(2), QByteArray("ba"));
}

void TestMacroPanel::keyOfAnAction_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<bool>("findBarOpen");
    QTest::addColumn<QString>("actionText");
    QTest::addColumn<QString>("told");
    // A button whose tip names the action's key, and its tip with the key and without it.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("tipWithKey");
    QTest::addColumn<QString>("tipWithout");
    QTest::addRow("Ctrl+S") << QKeySequence(Qt::CTRL | Qt::Key_S) << false
                            << QStringLiteral("Save View As…")
                            << "Key Ctrl+S is also Save View As; it fires this macro" << QString()
                            << QString() << QString();
    QTest::addRow("F3 in the find bar")
        << QKeySequence(Qt::Key_F3) << true << QStringLiteral("Find Next")
        << "Key F3 is also Find Next; it fires this macro" << QStringLiteral("pbFindNext")
        << "Find the next match (F3)" << "Find the next match (Ctrl+G)";
    QTest::addRow("Scroll Lock")
        << QKeySequence(Qt::Key_ScrollLock) << false << QStringLiteral("Pause Display")
        << "Key ScrollLock is also Pause Display; it fires this macro"
        << QStringLiteral("pbPause")
        << "Pause the display (ScrollLock): hold what arrives without showing it; nothing is lost"
        << "Pause the display: hold what arrives without showing it; nothing is lost";
}

// The key the user gives a macro fires the macro: the action that had it gives it up while the
// macro holds it, and the editor says so.
void TestMacroPanel::keyOfAnAction()
{
    QFETCH(QKeySequence, keys);
    QFETCH(bool, findBarOpen);
    QFETCH(QString, actionText);
    QFETCH(QString, told);
    QFETCH(QString, button);
    QFETCH(QString, tipWithKey);
    QFETCH(QString, tipWithout);

    Panel panel;
    QVERIFY(panel.ready());
    PtyDevice pty;
    QVERIFY(panel.openPort(pty));
    QAction *action = nullptr;
    for (QAction *candidate : panel.window.findChildren<QAction *>()) {
        if (candidate->text() == actionText) {
            action = candidate;
        }
    }
    QVERIFY(action);
    const QList<QKeySequence> own = action->shortcuts();
    QVERIFY(own.contains(keys));
    auto *tipped =
        button.isEmpty() ? nullptr : panel.window.findChild<QAbstractButton *>(button);
    QVERIFY(button.isEmpty() || tipped);
    if (tipped) {
        QCOMPARE(tipped->toolTip(), tipWithKey);
    }

    panel.addMacro(QStringLiteral("mine"), QStringLiteral("m"));
    panel.recordKey(0, keys);
    if (tipped) {
        QCOMPARE(tipped->toolTip(), tipWithout);
    }
    QVERIFY(!action->shortcuts().contains(keys));
    QVERIFY(action->shortcuts().size() == own.size() - 1);
    auto *inUse = panel.window.findChild<QLabel *>(QStringLiteral("lblKeyInUse"));
    QVERIFY(inUse->isVisible());
    QCOMPARE(inUse->text(), told);
    QCOMPARE(panel.key->toolTip(), told);

    if (findBarOpen) {
        QTest::keyClick(panel.table, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        QVERIFY(QApplication::focusWidget()->isVisible());
    }
    QTest::keySequence(QApplication::focusWidget(), keys);
    QCOMPARE(pty.readAtLeast(1), QByteArray("m"));
    QVERIFY(!QApplication::activeModalWidget());

    // Without the macro the action has its keys again.
    panel.clickRow(0);
    QTest::mouseClick(panel.del, Qt::LeftButton);
    QCOMPARE(action->shortcuts(), own);
    if (tipped) {
        QCOMPARE(tipped->toolTip(), tipWithKey);
    }
}

void TestMacroPanel::repeatSendsUntilSwitchedOff()
{
    Panel panel;
    QVERIFY(panel.ready());
    PtyDevice pty;
    QVERIFY(panel.openPort(pty));
    panel.addMacro(QStringLiteral("ticker"), QStringLiteral("t"), 100);
    panel.addMacro(QStringLiteral("anchor"), QStringLiteral("z"), 100);

    panel.clickRow(0);
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    QVERIFY(panel.repeat->isChecked());
    QCOMPARE(iconImage(panel.repeat->icon()), iconImage("://icons/img/stopmacro.png"));
    QCOMPARE(headerImage(panel, 0), pixmapImage(":/icons/img/macroactive.png"));
    QCOMPARE(pty.readUntil("t", 3), QByteArray("ttt"));

    // A new interval waits for the next start; new data goes out at the next expiry.
    Panel::type(panel.interval, QStringLiteral("999999999"));
    QCOMPARE(pty.readUntil("t", 2), QByteArray("tt"));
    Panel::type(panel.data, QStringLiteral("u"));
    QByteArray sent = pty.readUntil("u", 1);
    QVERIFY2(sent.endsWith('u') && sent.count('u') == 1, sent);

    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    QVERIFY(!panel.repeat->isChecked());
    QCOMPARE(iconImage(panel.repeat->icon()), iconImage("://icons/img/play.png"));
    QCOMPARE(headerImage(panel, 0), pixmapImage(":/icons/img/macropassive.png"));
    panel.clickRow(1);
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    pty.readUntil("z", 1); // passes over bytes that were on their way before
    QCOMPARE(pty.readUntil("z", 5), QByteArray("zzzzz"));

    // On again, with the interval now at its maximum: repeat is on, nothing is due yet.
    panel.clickRow(0);
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    QVERIFY(panel.model->macros.at(0).active);
    QCOMPARE(pty.readUntil("z", 3), QByteArray("zzz"));
}

void TestMacroPanel::intervalZeroStartsNothing()
{
    Panel panel;
    QVERIFY(panel.ready());
    PtyDevice pty;
    QVERIFY(panel.openPort(pty));
    panel.addMacro(QStringLiteral("zero"), QStringLiteral("0"));
    panel.addMacro(QStringLiteral("anchor"), QStringLiteral("z"), 100);
    panel.clickRow(1);
    QTest::mouseClick(panel.repeat, Qt::LeftButton);

    panel.clickRow(0);
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    QVERIFY(panel.repeat->isChecked());
    QVERIFY(panel.model->macros.at(0).active);
    QCOMPARE(headerImage(panel, 0), pixmapImage(":/icons/img/macroactive.png"));
    QCOMPARE(pty.readUntil("z", 4), QByteArray("zzzz"));

    // An interval set while on starts nothing until repeat is switched off and on again.
    Panel::type(panel.interval, QStringLiteral("100"));
    QCOMPARE(pty.readUntil("z", 4), QByteArray("zzzz"));
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    QVERIFY(pty.readUntil("0", 2).count('0') >= 2);
}

void TestMacroPanel::removalKeepsSourcesWithTheirMacros()
{
    Panel panel;
    QVERIFY(panel.ready());
    PtyDevice pty;
    QVERIFY(panel.openPort(pty));
    panel.addMacro(QStringLiteral("A"), QStringLiteral("a"), 100);
    panel.addMacro(QStringLiteral("B"), QStringLiteral("b"));
    panel.addMacro(QStringLiteral("C"), QStringLiteral("c"), 100);
    panel.recordKey(1, QKeySequence(Qt::Key_F5));
    panel.clickRow(0);
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    panel.clickRow(2);
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    QByteArray sent = pty.readUntil("c", 2);
    QVERIFY2(sent.contains('a'), sent);

    // A goes; C, one row up now, keeps sending its own data, and A's timer is gone.
    panel.clickRow(0);
    QTest::mouseClick(panel.del, Qt::LeftButton);
    QCOMPARE(panel.names(), QStringList({"B", "C"}));
    pty.readUntil("c", 1); // passes over bytes that were on their way before
    QCOMPARE(pty.readUntil("c", 5), QByteArray("ccccc"));
    QCOMPARE(headerImage(panel, 1), pixmapImage(":/icons/img/macroactive.png"));

    // B's send button and key name its new row.
    panel.clickSend(0);
    sent = pty.readUntil("b", 1);
    QVERIFY2(sent.count('b') == 1 && !sent.contains('a'), sent);
    panel.table->setFocus();
    QTest::keyClick(&panel.window, Qt::Key_F5);
    sent = pty.readUntil("b", 1);
    QVERIFY2(sent.count('b') == 1 && !sent.contains('a'), sent);

    // Switching off C (now row 1) stops it; B, on at the same pace, shows time passing.
    panel.clickRow(1);
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    panel.clickRow(0);
    Panel::type(panel.interval, QStringLiteral("100"));
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    pty.readUntil("b", 1);
    QCOMPARE(pty.readUntil("b", 5), QByteArray("bbbbb"));

    // Switching on a macro twice through the slot still leaves it one timer to stop.
    QVERIFY(QMetaObject::invokeMethod(&panel.window, "macroRepeatChanged",
                                      Q_ARG(bool, true), Q_ARG(int, 1)));
    QVERIFY(QMetaObject::invokeMethod(&panel.window, "macroRepeatChanged",
                                      Q_ARG(bool, true), Q_ARG(int, 1)));
    QVERIFY(pty.readUntil("c", 2).count('c') >= 2);
    panel.clickRow(1);
    QVERIFY(panel.repeat->isChecked());
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    pty.readUntil("b", 1);
    QCOMPARE(pty.readUntil("b", 5), QByteArray("bbbbb"));

    // Removing a repeating macro (B) silences it.
    panel.clickRow(0);
    QTest::mouseClick(panel.del, Qt::LeftButton);
    QCOMPARE(panel.names(), QStringList({"C"}));
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    QVERIFY(panel.model->macros.at(0).active);
    pty.readUntil("c", 1);
    QCOMPARE(pty.readUntil("c", 5), QByteArray("ccccc"));
}

void TestMacroPanel::scatteredRemovalKeepsSources()
{
    Panel panel;
    QVERIFY(panel.ready());
    PtyDevice pty;
    QVERIFY(panel.openPort(pty));
    for (const QString &name : QStringList{"a", "b", "c", "d", "e"}) {
        panel.addMacro(name.toUpper(), name, 100);
    }
    panel.recordKey(2, QKeySequence(Qt::Key_F5));
    for (int row : {3, 4}) {
        panel.clickRow(row);
        QTest::mouseClick(panel.repeat, Qt::LeftButton);
    }
    QByteArray sent = pty.readUntil("e", 2);
    QVERIFY2(sent.contains('d'), sent);

    // B and D go; C and E move up.
    panel.clickRow(1);
    panel.clickRow(3, Qt::ControlModifier);
    QTest::mouseClick(panel.del, Qt::LeftButton);
    QCOMPARE(panel.names(), QStringList({"A", "C", "E"}));

    // E's timer sends E's data from its new row; D's timer went with D.
    pty.readUntil("e", 1); // passes over bytes that were on their way before
    QCOMPARE(pty.readUntil("e", 5), QByteArray("eeeee"));
    QCOMPARE(headerImage(panel, 2), pixmapImage(":/icons/img/macroactive.png"));

    // Off again; a send from row 0 marks where the timer's bytes end.
    panel.clickRow(2);
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    panel.clickSend(0);
    pty.readUntil("a", 1);

    for (int row : {2, 1, 0}) {
        panel.clickSend(row);
    }
    QCOMPARE(pty.readAtLeast(3), QByteArray("eca"));
    panel.table->setFocus();
    QTest::keyClick(&panel.window, Qt::Key_F5);
    QCOMPARE(pty.readAtLeast(1), QByteArray("c"));
}

void TestMacroPanel::thousandMacros()
{
    Panel panel;
    QVERIFY(panel.ready());
    PtyDevice pty;
    QVERIFY(panel.openPort(pty));
    for (int i = 0; i < 1000; ++i) {
        Macro_t macro;
        macro.name = QString::number(i);
        macro.data = QStringLiteral("<%1>").arg(i);
        macro.keys = QKeySequence(Qt::Key_F5); // all the same key
        macro.interval = 999999999;
        panel.model->newMacro(macro);
    }
    QCOMPARE(panel.shortcuts().size(), 1000);
    panel.clickRow(500);
    QTest::mouseClick(panel.repeat, Qt::LeftButton);
    panel.clickRow(10);
    panel.clickRow(989, Qt::ShiftModifier);
    QTest::mouseClick(panel.del, Qt::LeftButton);
    QCOMPARE(panel.model->rowCount(), 20);
    QCOMPARE(panel.shortcuts().size(), 20);

    panel.clickSend(15);
    QCOMPARE(pty.readAtLeast(5), QByteArray("<995>"));
    panel.table->setFocus();
    QTest::keyClick(&panel.window, Qt::Key_F5); // the key of all of them fires the first
    QCOMPARE(pty.readAtLeast(3), QByteArray("<0>"));
    panel.clickSend(9);
    QCOMPARE(pty.readAtLeast(3), QByteArray("<9>"));
}

void TestMacroPanel::scrollBarFollowsRows_data()
{
    using Keys = QList<int>;
    QTest::addColumn<int>("row");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<bool>("remove");

    QTest::addRow("a page down from the top") << 0 << Keys{Qt::Key_PageDown} << false;
    QTest::addRow("two pages down") << 0 << Keys{Qt::Key_PageDown, Qt::Key_PageDown} << false;
    QTest::addRow("last row") << 24 << Keys() << false;
    QTest::addRow("a page up from the bottom") << 24 << Keys{Qt::Key_PageUp} << false;
    // Shift+Down selects the rows that go.
    QTest::addRow("rows below removed") << 12 << Keys{Qt::Key_Down, Qt::Key_Down} << true;
}

// The thumb stands as far down its track as the rows shown are down the list.
void TestMacroPanel::scrollBarFollowsRows()
{
    QFETCH(int, row);
    QFETCH(QList<int>, keys);
    QFETCH(bool, remove);

    Panel panel;
    QVERIFY(panel.ready());
    for (int i = 0; i < 25; ++i) {
        QTest::mouseClick(panel.add, Qt::LeftButton);
    }
    panel.clickRow(row);
    for (int key : keys) {
        QTest::keyClick(panel.table, Qt::Key(key), remove ? Qt::ShiftModifier : Qt::NoModifier);
    }
    if (remove) {
        QTest::mouseClick(panel.del, Qt::LeftButton);
        QCOMPARE(panel.model->rowCount(), 22);
    }
    QScrollBar *bar = panel.table->verticalScrollBar();
    QHeaderView *rows = panel.table->verticalHeader();
    const auto thumbShare = [bar] {
        return double(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum());
    };
    const auto rowsShare = [rows, &panel] {
        return double(rows->offset()) / (rows->length() - panel.table->viewport()->height());
    };
    QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);
    QTRY_VERIFY2(qAbs(thumbShare() - rowsShare()) < 0.01,
                 qPrintable(QStringLiteral("thumb at %1, rows at %2")
                                .arg(thumbShare()).arg(rowsShare())));
}

QTEST_MAIN(TestMacroPanel)
#include "tst_macropanel.moc"
