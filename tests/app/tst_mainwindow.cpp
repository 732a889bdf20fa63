/*
 * Checks the main window at two levels: the bare form, built by setupUi on a plain QMainWindow,
 * and the complete MainWindow with its behaviour. The data-driven tests get their rows from the
 * function of the same name with the suffix _data, and the form tests build a fresh window for
 * each row. Tests of the complete window find controls by object name, so renaming one in the form
 * breaks them at run time and not at compile time. Tests that measure sizes or send input first
 * show the window and wait for it, because layout and focus are settled only then.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "testenv.h"
#include "windowdriver.h"

#include <QComboBox>
#include <QDockWidget>
#include <QGridLayout>
#include <QLineEdit>
#include <QMetaMethod>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QAction>
#include <QtTest>

// Qt Test runs the private slots in the order declared here, apart from those it treats specially:
// initTestCase runs once at the start, init before every test function and every data row, and a
// slot ending in _data only fills the table of its partner.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void formTree_data();
    void formTree();
    void formProperties_data();
    void formProperties();
    void formTextsAndTabOrder();
    void titles();
    void slotOrder();
    void iconButtons_data();
    void iconButtons();
    void selectionFieldsSayWhatTheyShow();
    void portSelectorFitsAPath_data();
    void portSelectorFitsAPath();
    void dockAndButtonInStep();
    void opensAndClosesCleanly();
    void tabFollowsTheForm();
    void smallestWindowStaysUsable();
    void pauseButton();

private:
    // One environment serves the whole run. It is created in initTestCase and reset in init, so a
    // test must not count on anything an earlier one left there.
    QScopedPointer<TestEnvironment> env;
};

namespace {

// Where a widget or layout sits: the layout holding it, and its cell or position there.
struct Placement
{
    // Empty when no layout holds the object, and also when the layout that holds it has no object
    // name.
    QString layout;
    // Stays -1 when nothing was found. In a box layout the row carries the item's index and the
    // column stays -1.
    int row = -1;
    int column = -1;
    int rowSpan = 1;
    int columnSpan = 1;
};

// Searches all layouts below root, nested ones included, because a widget knows its parent widget
// but not the layout that places it. The first item that wraps the object, as a widget or as a
// nested layout, decides the result.
Placement placementOf(QObject *object, QWidget *root)
{
    const auto layouts = root->findChildren<QLayout *>();
    for (QLayout *layout : layouts) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (item->widget() != object && item->layout() != object) {
                continue;
            }
            Placement place;
            place.layout = layout->objectName();
            if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
                // Fills all four numbers from the item index; cbTimestamp, for example, gives row
                // 0, column 6, row span 1 and column span 3.
                grid->getItemPosition(i, &place.row, &place.column, &place.rowSpan,
                                      &place.columnSpan);
            } else {
                place.row = i; // position in a box layout, counted from 0
            }
            return place;
        }
    }
    // The default value: an empty layout name and -1 for row and column, which matches the rows of
    // formTree_data that name no layout.
    return {};
}

} // namespace

void TestMainWindow::initTestCase()
{
    env.reset(new TestEnvironment);
}

void TestMainWindow::init()
{
    env->reset();
}

void TestMainWindow::formTree_data()
{
    // The columns must keep the order in which the grid helper below streams its values. There is
    // none for the row span, since formTree expects 1 for every object in a named layout.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("columnSpan");

    // The object's name doubles as the row name, so a failure says at once which widget moved.
    auto grid = [](const char *name, const char *cls, const char *parent, const char *layout,
                   int row, int column, int span = 1) {
        QTest::newRow(name) << QString(name) << QString(cls) << QString(parent)
                            << QString(layout) << row << column << span;
    };
    // Passes the item's index as the row and -1 as the column, the same form placementOf reports
    // for a box layout: pbSend, the second item of horizontalLayout, is row 1, column -1.
    auto box = [&grid](const char *name, const char *cls, const char *parent,
                       const char *layout, int item) { grid(name, cls, parent, layout, item, -1); };

    box("verticalLayout", "QVBoxLayout", "centralWidget", "", -1);
    // A nested layout has the enclosing layout as its parent, not the widget. That is why the
    // parent and layout columns hold the same name here, while the widgets inside it name
    // centralWidget.
    box("gridLayout", "QGridLayout", "verticalLayout", "verticalLayout", 0);
    grid("pbShowMacros", "QToolButton", "centralWidget", "gridLayout", 1, 7);
    grid("pbOpen", "QToolButton", "centralWidget", "gridLayout", 1, 4);
    grid("rbHex", "QRadioButton", "centralWidget", "gridLayout", 0, 5);
    grid("pbRefresh", "QToolButton", "centralWidget", "gridLayout", 0, 4);
    grid("rbAscii", "QRadioButton", "centralWidget", "gridLayout", 1, 5);
    grid("pbSettings", "QToolButton", "centralWidget", "gridLayout", 0, 9);
    grid("lblCom", "QLabel", "centralWidget", "gridLayout", 0, 0);
    grid("lblBaud", "QLabel", "centralWidget", "gridLayout", 1, 0);
    // Spans columns 6 to 8 of the top row, above pbClear in column 6 and pbShowMacros in column 7,
    // and ends just before pbSettings in column 9.
    grid("cbTimestamp", "QCheckBox", "centralWidget", "gridLayout", 0, 6, 3);
    grid("pbClear", "QToolButton", "centralWidget", "gridLayout", 1, 6);
    grid("cbBaud", "QComboBox", "centralWidget", "gridLayout", 1, 1);
    box("log", "QPlainTextEdit", "centralWidget", "verticalLayout", 1);
    box("horizontalLayout", "QHBoxLayout", "verticalLayout", "verticalLayout", 2);
    box("cbSend", "QComboBox", "centralWidget", "horizontalLayout", 0);
    box("pbSend", "QPushButton", "centralWidget", "horizontalLayout", 1);
    box("menuBar", "QMenuBar", "MainWindow", "", -1);
    box("dockMacros", "QDockWidget", "MainWindow", "", -1);
    box("dockWidgetContents_2", "QWidget", "dockMacros", "", -1);
    box("verticalLayout_2", "QVBoxLayout", "dockWidgetContents_2", "", -1);
    box("horizontalLayout_3", "QHBoxLayout", "verticalLayout_2", "verticalLayout_2", 0);
    box("pbAddMacro", "QPushButton", "dockWidgetContents_2", "horizontalLayout_3", 0);
    box("pbDelMacro", "QPushButton", "dockWidgetContents_2", "horizontalLayout_3", 1);
    box("tvMacros", "QTableView", "dockWidgetContents_2", "verticalLayout_2", 1);
    box("gridLayout_2", "QGridLayout", "verticalLayout_2", "verticalLayout_2", 2);
    grid("lblMacroName", "QLabel", "dockWidgetContents_2", "gridLayout_2", 0, 0);
    grid("leMacroName", "QLineEdit", "dockWidgetContents_2", "gridLayout_2", 0, 1);
    grid("lblMacroData", "QLabel", "dockWidgetContents_2", "gridLayout_2", 1, 0);
    grid("lblMacroKey", "QLabel", "dockWidgetContents_2", "gridLayout_2", 0, 2);
    grid("ksMacroKey", "QKeySequenceEdit", "dockWidgetContents_2", "gridLayout_2", 0, 3);
    // Covers columns 1 to 3, so the data field is as wide as the name field, the key label and the
    // key field above it together.
    grid("leMacroData", "QLineEdit", "dockWidgetContents_2", "gridLayout_2", 1, 1, 3);
    grid("lblRepeat", "QLabel", "dockWidgetContents_2", "gridLayout_2", 2, 0);
    grid("sbRepeat", "QSpinBox", "dockWidgetContents_2", "gridLayout_2", 2, 1);
    grid("pbRepeat", "QPushButton", "dockWidgetContents_2", "gridLayout_2", 2, 2);
    box("statusBar", "QStatusBar", "MainWindow", "", -1);
}

// The form as the form compiler builds it, before the window adds its behaviour.
void TestMainWindow::formTree()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QString, layout);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, columnSpan);

    QMainWindow window;
    Ui::MainWindow ui;
    ui.setupUi(&window);

    // Searching for QObject finds widgets and layouts alike, so one table can describe both.
    QObject *object = window.findChild<QObject *>(name);
    QVERIFY2(object, qPrintable(name));
    // Compares the exact class name, so a subclass put in the widget's place fails here, where a
    // qobject_cast would accept it.
    QCOMPARE(QString(object->metaObject()->className()), className);
    if (auto *widget = qobject_cast<QWidget *>(object)) {
        // A failed QVERIFY returns from the test function, which keeps the next line from using a
        // null parent.
        QVERIFY(widget->parent());
        QCOMPARE(widget->parent()->objectName(), parentName);
    } else { // a layout: its parent is the widget it manages or the layout holding it
        QObject *owner = object->parent();
        QVERIFY(owner);
        QCOMPARE(owner->objectName(), parentName);
    }
    const Placement place = placementOf(object, &window);
    QCOMPARE(place.layout, layout);
    // Without a layout there is no cell to compare; the -1 values in those rows are only
    // placeholders.
    if (!layout.isEmpty()) {
        QCOMPARE(place.row, row);
        QCOMPARE(place.column, column);
        QCOMPARE(place.rowSpan, 1);
        QCOMPARE(place.columnSpan, columnSpan);
    }
}

void TestMainWindow::formProperties_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    // Row names are put together as object and property, such as "rbHex.checked", so several
    // properties of one object stay distinct.
    auto add = [](const char *name, const char *property, const QVariant &expected) {
        QTest::addRow("%s.%s", name, property)
            << QString(name) << QByteArray(property) << expected;
    };
    add("MainWindow", "size", QSize(809, 465));
    add("MainWindow", "windowTitle", "MainWindow");
    add("pbShowMacros", "checkable", true);
    add("pbShowMacros", "checked", true);
    add("rbHex", "autoRepeat", true);
    add("rbHex", "checked", false);
    add("rbAscii", "checked", false);
    add("cbTimestamp", "checked", false);
    add("cbBaud", "editable", true);
    add("cbBaud", "count", 0);
    add("log", "readOnly", true);
    add("cbSend", "editable", true);
    add("cbSend", "count", 0);
    // Enum values are given as int; formProperties converts what it reads to match.
    add("cbSend", "insertPolicy", int(QComboBox::NoInsert));
    add("menuBar", "geometry", QRect(0, 0, 809, 19));
    add("tvMacros", "maximumSize", QSize(16777215, 16777215));
    add("tvMacros", "selectionBehavior", int(QAbstractItemView::SelectRows));
    add("tvMacros", "selectionMode", int(QAbstractItemView::ExtendedSelection));
    add("sbRepeat", "minimum", 0);
    add("sbRepeat", "maximum", 999999999);
    add("pbRepeat", "checkable", true);
    add("pbRepeat", "checked", false);
}

void TestMainWindow::formProperties()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    QMainWindow window;
    Ui::MainWindow ui;
    ui.setupUi(&window);

    // findChild looks only at descendants, so the window itself has to be matched by its own name.
    QObject *object = name == window.objectName() ? &window : window.findChild<QObject *>(name);
    QVERIFY(object);
    QVariant actual = object->property(property);
    // An unknown property name reads as an invalid QVariant. Checking this first makes a misspelt
    // name fail under that name instead of as a puzzling difference in values.
    QVERIFY2(actual.isValid(), property.constData());
    // QCOMPARE on variants of different types would fail even for equal numbers, so insertPolicy,
    // for example, is turned into an int first. Rows that expect a bool, size or string skip this
    // and keep their strict type.
    if (expected.type() == QVariant::Int && actual.type() != QVariant::Int) {
        actual = actual.toInt(); // enums read back as their own types
    }
    QCOMPARE(actual, expected);
}

void TestMainWindow::formTextsAndTabOrder()
{
    QMainWindow window;
    Ui::MainWindow ui;
    ui.setupUi(&window);

    // family() returns the family that was asked for, not the font found to replace it, so this
    // also holds on a system without Consolas.
    for (QFont font : {ui.log->font(), ui.cbSend->font()}) {
        QCOMPARE(font.family(), QStringLiteral("Consolas"));
        QCOMPARE(font.pointSize(), 10);
    }
    QCOMPARE(ui.cbSend->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(ui.cbSend->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(ui.dockMacros->windowTitle(), QStringLiteral("Macros"));
    QCOMPARE(window.dockWidgetArea(ui.dockMacros), Qt::RightDockWidgetArea);
    // The form leaves the menu bar empty, so entries in the running window come from code.
    QVERIFY(ui.menuBar->actions().isEmpty());

    // A label's buddy is the widget that gets the focus when the label's shortcut is used.
    const QList<QPair<QLabel *, QWidget *>> buddies = {
        {ui.lblMacroName, ui.leMacroName},
        {ui.lblMacroData, ui.leMacroData},
        {ui.lblMacroKey, ui.ksMacroKey},
        {ui.lblRepeat, ui.sbRepeat},
    };
    for (const auto &pair : buddies) {
        QCOMPARE(pair.first->buddy(), pair.second);
    }

    const QList<QPair<QAbstractButton *, QString>> texts = {
        {ui.pbShowMacros, ""}, {ui.pbOpen, ""}, {ui.rbHex, "HEX"}, {ui.pbRefresh, ""},
        {ui.rbAscii, "Ascii"}, {ui.pbSettings, ""}, {ui.cbTimestamp, "Timestamp"},
        {ui.pbClear, ""}, {ui.pbSend, "Send"}, {ui.pbAddMacro, "Add"}, {ui.pbDelMacro, "Del"},
        {ui.pbRepeat, ""},
    };
    for (const auto &pair : texts) {
        QCOMPARE(pair.first->text(), pair.second);
    }
    QCOMPARE(ui.lblCom->text(), QStringLiteral("COM:"));
    QCOMPARE(ui.lblBaud->text(), QStringLiteral("Baud:"));
    QCOMPARE(ui.lblMacroName->text(), QStringLiteral("Name:"));
    QCOMPARE(ui.lblMacroData->text(), QStringLiteral("Data:"));
    QCOMPARE(ui.lblMacroKey->text(), QStringLiteral("Key:"));
    QCOMPARE(ui.lblRepeat->text(), QStringLiteral("Repeat:"));

    // Icons of the form come from the resource collection.
    QVERIFY(!ui.pbShowMacros->icon().pixmap(16).isNull());
    // Asks for a pixmap because an icon that names a missing file is still not null; only drawing
    // it shows that the image was found.
    QVERIFY(!ui.pbOpen->icon().pixmap(16).isNull());
    QVERIFY(!ui.pbSettings->icon().pixmap(16).isNull());
    // These three have no icon in the form, yet iconButtons expects one on each in the complete
    // window, so the window's own code has to set them.
    QVERIFY(ui.pbRefresh->icon().isNull());
    QVERIFY(ui.pbClear->icon().isNull());
    QVERIFY(ui.pbRepeat->icon().isNull());

    const QList<QWidget *> chain = {
        ui.pbRefresh, ui.pbOpen, ui.rbHex, ui.rbAscii, ui.cbTimestamp, ui.pbClear,
        ui.pbSettings, ui.log, ui.cbSend, ui.pbSend, ui.pbAddMacro, ui.pbDelMacro,
        ui.tvMacros, ui.leMacroName, ui.ksMacroKey, ui.leMacroData, ui.sbRepeat, ui.pbRepeat,
    };
    for (int i = 0; i + 1 < chain.size(); ++i) {
        // Checks that each widget leads to its successor; i + 1 in the condition keeps the last
        // one from looking past the end of the list.
        QWidget *next = chain[i]->nextInFocusChain();
        // A composite widget (editable combo, key editor) passes focus through its children.
        while (next && next != chain[i + 1] && chain[i]->isAncestorOf(next)) {
            // Steps over the current widget's own descendants only. Any other widget in between
            // ends the loop and fails the check under the name of the widget being left.
            next = next->nextInFocusChain();
        }
        QVERIFY2(next == chain[i + 1], qPrintable(chain[i]->objectName()));
    }
}

void TestMainWindow::titles()
{
    MainWindow window;
    // The form alone is titled "MainWindow", as formProperties checks, so this title has to come
    // from the window's code. The dock keeps the one from the form.
    QCOMPARE(window.windowTitle(), QStringLiteral("Tarnwick"));
    QCOMPARE(window.findChild<QDockWidget *>("dockMacros")->windowTitle(),
             QStringLiteral("Macros"));
}

void TestMainWindow::slotOrder()
{
    // moc records methods in the order of declaration and with normalised signatures, so a "const
    // QString &" parameter appears as QString. A slot with a default argument is listed a second
    // time without it. Moving, adding or renaming a slot therefore means changing this list.
    const QStringList expected = {
        "parseUartHex()", "parseUartAscii()", "open()", "applySettings()", "changeMode()",
        "sendData()", "sendMacro(QString)", "removeSelectedMacros()", "macrosUpdated()",
        "macrosAdded(QModelIndex,int,int)", "macrosRemoved(QModelIndex,int,int)",
        "macroActivated(int)", "macroSelected(QModelIndex)", "macroNameChanged(QString)",
        "macroDataChanged(QString)", "macroKeyChanged(QKeySequence)",
        "macroRepeatChanged(bool,int)", "macroRepeatChanged(bool)", "macroIntervalChanged(int)",
        "logSelected()",
    };
    const QMetaObject &meta = MainWindow::staticMetaObject;
    QStringList names;
    // Starting at methodOffset leaves out what the class inherits.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // The loop also meets signals and invokable methods, so declaring either in MainWindow
        // fails here, as does a slot that is not private.
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Private);
        names << QString::fromLatin1(method.methodSignature());
    }
    QCOMPARE(names, expected);
    QCOMPARE(meta.method(meta.indexOfSlot("open()")).returnType(), int(QMetaType::Bool));
}

void TestMainWindow::iconButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tip");
    QTest::addRow("pbRefresh") << "pbRefresh" << "Refresh port list";
    QTest::addRow("pbOpen") << "pbOpen" << "Open/close port";
    QTest::addRow("pbClear") << "pbClear" << "Clear view";
    QTest::addRow("pbShowMacros") << "pbShowMacros" << "Show macros";
    QTest::addRow("pbSettings") << "pbSettings" << "Settings";
    QTest::addRow("pbRepeat") << "pbRepeat" << "Start/stop repeat";
}

// A button that shows only an icon has one from the start, and a tip that says what it does.
void TestMainWindow::iconButtons()
{
    QFETCH(QString, name);
    QFETCH(QString, tip);

    MainWindow window;
    // The common base class finds the tool buttons as well as pbRepeat, which is a push button.
    auto *button = window.findChild<QAbstractButton *>(name);
    QVERIFY(button);
    QVERIFY(button->text().isEmpty());
    QVERIFY(!button->icon().pixmap(16).isNull());
    QCOMPARE(button->toolTip(), tip);
}

void TestMainWindow::selectionFieldsSayWhatTheyShow()
{
    MainWindow window;
    // Neither field is in the table of the form's widgets. A placeholder shows only while its
    // field is empty, so it can name the field without getting in the way of a selection.
    const QList<QPair<QString, QString>> fields = {
        {"leSelectionHex", "selection as hex"},
        {"leSelectionText", "selection as text"},
    };
    for (const auto &field : fields) {
        auto *edit = window.findChild<QLineEdit *>(field.first);
        QVERIFY(edit);
        QCOMPARE(edit->placeholderText(), field.second);
    }
}

void TestMainWindow::portSelectorFitsAPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addRow("USB adapter") << "/dev/ttyUSB0";
    QTest::addRow("pseudo-terminal") << "/dev/pts/12";
}

// The whole path shows in the line: a line edit keeps a margin of 2 pixels on either side.
void TestMainWindow::portSelectorFitsAPath()
{
    QFETCH(QString, path);

    MainWindow window;
    // The line edit has its real width only once the layout of a shown window has run.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QLineEdit *line = typePort(window, path);
    QVERIFY(line);
    QCOMPARE(line->text(), path);
    // Takes off both margins: a contents width of 120 pixels leaves 116 for text, and a path of
    // exactly 116 still passes.
    const int room = line->contentsRect().width() - 4;
    QVERIFY2(line->fontMetrics().horizontalAdvance(path) <= room,
             qPrintable(QStringLiteral("%1 pixels of text in %2")
                            .arg(line->fontMetrics().horizontalAdvance(path)).arg(room)));
}

void TestMainWindow::dockAndButtonInStep()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *dock = window.findChild<QDockWidget *>("dockMacros");
    auto *button = window.findChild<QToolButton *>("pbShowMacros");
    QTRY_VERIFY(dock->isVisible());
    QVERIFY(button->isChecked());

    // The button starts out checked, so the first click hides the dock and the second brings it
    // back.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(!dock->isVisible());
    QVERIFY(!button->isChecked());

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(dock->isVisible());
    QVERIFY(button->isChecked());

    // Tests the other direction, in which the dock changes first and the button has to follow.
    dock->close(); // the dock's own close button
    QTRY_VERIFY(!button->isChecked());
}

void TestMainWindow::opensAndClosesCleanly()
{
    // Created on the heap so that closing and destroying are two separate steps, each of which has
    // to work. close() returns false if the window refuses to close.
    auto *window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(window->close());
    delete window;
}

// Tab goes through the window as it reads: port, rate, modes, view, send line, macros.
void TestMainWindow::tabFollowsTheForm()
{
    MainWindow window;
    window.show();
    // Waits for the window to be active, not merely exposed, because only an active window gives
    // its widgets keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *port = window.findChild<QWidget *>("cbPort");
    port->setFocus();
    QTRY_VERIFY(port->hasFocus());
    QStringList visited;
    // Stops when the focus comes back to a name already seen, or after 40 steps if it never does.
    // Widgets without a name all count as the same empty name, so a second one also ends the walk.
    for (int i = 0; i < 40 && !visited.contains(QApplication::focusWidget()->objectName()); ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Not every stop has to be listed: names outside this list, such as pbSettings, are filtered
    // out below. Those in it must all be reached, and in this order.
    const QStringList order = {"cbPort", "pbRefresh", "cbBaud", "pbOpen", "rbHex",
                               "cbTimestamp", "pbClear", "log", "cbSend", "pbSend",
                               "pbAddMacro", "tvMacros", "leMacroName", "leMacroData"};
    QStringList seen;
    for (const QString &name : qAsConst(visited)) {
        if (order.contains(name)) {
            seen << name;
        }
    }
    QCOMPARE(seen, order);
}

// Made as small as it goes, the window keeps every control at its own smallest size, the
// view shows a few lines and the send line some words.
void TestMainWindow::smallestWindowStaysUsable()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The dock is hidden first, so that its own smallest size does not keep the window large.
    QTest::mouseClick(window.findChild<QToolButton *>("pbShowMacros"), Qt::LeftButton);
    QTRY_VERIFY(!window.findChild<QDockWidget *>("dockMacros")->isVisible());
    // Asks for less than the layout allows. A result above 50 in both directions shows that the
    // window stopped at its minimum.
    window.resize(50, 50);
    QTRY_VERIFY(window.width() > 50 && window.height() > 50);
    // Lets pending layout work finish, since the sizes are measured next.
    QCoreApplication::processEvents();
    auto *log = window.findChild<QPlainTextEdit *>("log");
    // With a line spacing of 15 pixels, for example, the view needs a height of at least 75.
    QVERIFY(log->viewport()->height() >= 5 * log->fontMetrics().lineSpacing());
    auto *send = window.findChild<QComboBox *>("cbSend");
    QVERIFY(send->lineEdit()->width() >= 20 * send->fontMetrics().averageCharWidth());
    const auto widgets = window.centralWidget()->findChildren<QWidget *>();
    // Looks only at visible, named, direct children of the central widget, which leaves out inner
    // parts such as the line edit of a combo box.
    for (QWidget *widget : widgets) {
        if (widget->isVisible() && !widget->objectName().isEmpty()
            && widget->parentWidget() == window.centralWidget()) {
            QVERIFY2(widget->width() >= widget->minimumSizeHint().width(),
                     qPrintable(widget->objectName()));
        }
    }
}

// The status bar's pause button and View > Pause Display are one switch.
void TestMainWindow::pauseButton()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *button = window.findChild<QToolButton *>("pbPause");
    auto *pause = window.findChild<QAction *>("actionPause");
    auto *held = window.findChild<QLabel *>("lblPaused");
    QVERIFY(button && pause && held);
    QVERIFY(button->isVisible());
    QVERIFY(button->isCheckable());
    QVERIFY(!button->toolTip().isEmpty());
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(pause->isChecked());
    QVERIFY(button->isChecked());
    QVERIFY(held->isVisible());
    // Switches back through the action where the click used the button, so both directions of the
    // link are covered, and the label has to follow each time.
    pause->trigger();
    QVERIFY(!button->isChecked());
    QVERIFY(!held->isVisible());
}

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
