/*
 * Drives a TerminalView from both sides: bytes fed as from a device must give the expected text,
 * colours and scrollback, and keys, mouse and clipboard must give the expected bytes to send. Each
 * test builds its own Fixture, a shown window whose view has an exact number of columns and rows,
 * with `sent` collecting what the view wants to send. The slots ending in _data fill tables whose
 * rows Qt Test passes one by one to the slot of the same name. What follows only through the event
 * loop, such as layout and painting, is waited for with the QTRY macros.
 */
#include "devicecolours.h"
#include "terminalview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QPaintEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QtTest>

// The terminal screen as a user sees and types into it, fed as the device would feed it.
class TestTerminalView : public QObject
{
    Q_OBJECT

private slots:
    void screenRows_data();
    void screenRows();
    void answers_data();
    void answers();
    void keys_data();
    void keys();
    void menuKeysGoToTheDevice();
    void windowKeysStayWithTheWindow();
    void scrollback();
    void selectionAndCopy();
    void paste_data();
    void paste();
    void colours_data();
    void colours();
    void bellFlashes();
    void changedRowsOnly();
    void resize();
    void wideCharacterBackOnANarrowerScreen();
    void hostileInput_data();
    void hostileInput();
    void resizesWhileReceiving();

private:
    // The window is the view's parent, so the view is deleted with it. `sent` keeps growing while
    // the fixture lives, so a test compares all that was sent so far unless it clears it.
    struct Fixture
    {
        Fixture(int columns = 20, int rows = 5);
        QMainWindow window;
        TerminalView *view = nullptr;
        QByteArray sent;
    };
};

TestTerminalView::Fixture::Fixture(int columns, int rows)
{
    view = new TerminalView(&window);
    window.setCentralWidget(view);
    // Connected before the window shows, so `sent` also catches anything the view sends while it
    // is being laid out.
    QObject::connect(view, &TerminalView::sendRequested,
                     [this](const QByteArray &data) { sent += data; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The view is sized through its window. Window size less view size is what lies around the
    // view; adding the size wanted for the grid gives the window that leaves just that much. It
    // works only once the window is shown and laid out, as the view has no real size before.
    window.resize(window.size() - view->size() + view->sizeFor(columns, rows));
    // The new size reaches the view through the event loop, so the grid is waited for.
    QTRY_COMPARE(view->columns(), columns);
    QTRY_COMPARE(view->rows(), rows);
    view->setFocus();
    // Whether a key goes to the device or to a shortcut of the window depends on the focus, so no
    // test starts without it.
    QTRY_VERIFY(view->hasFocus());
}

namespace {

QByteArray repeated(const QByteArray &piece, int count)
{
    QByteArray out;
    // The hostile inputs run to millions of bytes; reserving them at once spares the repeated
    // growing.
    out.reserve(piece.size() * count);
    for (int i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// Joins the lines the way screenText() does, with blank rows kept: five rows always make four line
// breaks, so a missing or extra row fails the comparison.
QString rows(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n'));
}

// The colour in the middle of a cell, as drawn.
QColor cellColour(TerminalView *view, int column, int row)
{
    // The difference of two sizes cancels whatever sizeFor() adds around the grid. With cells of 8
    // by 16 and 4 extra pixels, 20 by 36 less 12 by 20 leaves 8 by 16.
    const QSize cell(view->sizeFor(2, 2) - view->sizeFor(1, 1));
    const QImage image = view->viewport()->grab().toImage();
    // Columns and rows count from 0 here, unlike in the escape sequences. The pixel is one in from
    // the cell's left and top edges, so it shows the background as long as the cell holds a space.
    return image.pixelColor(column * cell.width() + 1, row * cell.height() + 1);
}

} // namespace

// The expected screens are for the fixture's default of 20 columns and 5 rows. Trailing blanks of
// a row are not in the text, but blank rows are.
void TestTerminalView::screenRows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("screen");

    const QString empty = rows({"", "", "", "", ""});
    QTest::addRow("text") << QByteArray("hello") << rows({"hello", "", "", "", ""});
    QTest::addRow("CR LF") << QByteArray("ab\r\ncd") << rows({"ab", "cd", "", "", ""});
    QTest::addRow("LF alone keeps the column") << QByteArray("ab\ncd")
                                               << rows({"ab", "  cd", "", "", ""});
    // Twenty of the 23 letters fill the first row, and u, v and w go on in the second.
    QTest::addRow("auto-wrap") << QByteArray("abcdefghijklmnopqrstuvw")
                               << rows({"abcdefghijklmnopqrst", "uvw", "", "", ""});
    QTest::addRow("backspace") << QByteArray("ab\bc") << rows({"ac", "", "", "", ""});
    // Tab stops lie eight columns apart, so b lands in column 9 and c in column 17.
    QTest::addRow("tabs") << QByteArray("a\tb\tc") << rows({"a       b       c", "", "", "", ""});
    QTest::addRow("cursor position") << QByteArray("\x1b[3;5Hx")
                                     << rows({"", "", "    x", "", ""});
    // From the top left, two down and three right puts x in row 3, column 4, and leaves the cursor
    // in column 5. One up and two left then puts y in row 2, column 3.
    QTest::addRow("cursor moves") << QByteArray("\x1b[2B\x1b[3Cx\x1b[A\x1b[2Dy")
                                  << rows({"", "  y", "   x", "", ""});
    // After f the cursor stands in column 7. Three back is column 4, and the erasing takes in the
    // cursor's own cell, so d goes too.
    QTest::addRow("erase to end of line") << QByteArray("abcdef\x1b[3D\x1b[K")
                                          << rows({"abc", "", "", "", ""});
    QTest::addRow("erase the display") << QByteArray("abc\r\ndef\x1b[2J") << empty;
    QTest::addRow("erase below") << QByteArray("1\r\n2\r\n3\x1b[2;1H\x1b[J")
                                 << rows({"1", "", "", "", ""});
    QTest::addRow("insert characters") << QByteArray("abcdef\r\x1b[2@")
                                       << rows({"  abcdef", "", "", "", ""});
    QTest::addRow("delete characters") << QByteArray("abcdef\r\x1b[2P")
                                       << rows({"cdef", "", "", "", ""});
    // Unlike deleting, erasing leaves the rest of the row where it is, so c stays in column 3.
    QTest::addRow("erase characters") << QByteArray("abcdef\r\x1b[2X")
                                      << rows({"  cdef", "", "", "", ""});
    QTest::addRow("insert lines") << QByteArray("1\r\n2\r\n3\x1b[1;1H\x1b[L")
                                  << rows({"", "1", "2", "3", ""});
    QTest::addRow("delete lines") << QByteArray("1\r\n2\r\n3\x1b[1;1H\x1b[M")
                                  << rows({"2", "3", "", "", ""});
    // Seven lines on five rows: the sixth and the seventh each push one off the top.
    QTest::addRow("scrolls at the bottom") << QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7")
                                           << rows({"3", "4", "5", "6", "7"});
    // Rows 2 to 4 scroll alone. The a starts in row 4, and two line feeds at the region's bottom
    // lift it to row 2, with b and c below it; "top" is outside and stays.
    QTest::addRow("scroll region") << QByteArray("top\x1b[2;4r\x1b[4;1Ha\r\nb\r\nc")
                                   << rows({"top", "a", "b", "c", ""});
    // Moving up from the first row scrolls the screen down instead, so x gets a new blank row and
    // 1 and 2 move down.
    QTest::addRow("reverse index at the top") << QByteArray("1\r\n2\x1b[H\x1bMx")
                                              << rows({"x", "1", "2", "", ""});
    // ESC 7 saves the place after "ab", and ESC 8 goes back there for c. The literals are split so
    // that 7 and 8 are not read as part of the hex escape.
    QTest::addRow("save and restore the cursor") << QByteArray("ab\x1b" "7\r\nxy\x1b" "8c")
                                                 << rows({"abc", "xy", "", "", ""});
    QTest::addRow("UTF-8") << QByteArray("gr\xc3\xbc\xc3\x9f" "e") << rows({"grüße", "", "", "", ""});
    QTest::addRow("UTF-8 cut between reads")
        << QByteArray("\xe2\x82") + QByteArray("\xac") << rows({"€", "", "", "", ""});
    // Each of the two characters covers two columns but comes once in the text, without a filler
    // for its second half.
    QTest::addRow("wide characters")
        << QByteArray("\xe6\x97\xa5\xe6\x9c\xac|") << rows({"日本|", "", "", "", ""});
    QTest::addRow("a combining mark") << QByteArray("e\xcc\x81x")
                                      << rows({"e\u0301x", "", "", "", ""});
    // ESC ( 0 maps l, q and k to line drawing, and ESC ( B goes back to ASCII.
    QTest::addRow("line drawing") << QByteArray("\x1b(0lqqk\x1b(B")
                                  << rows({"┌──┐", "", "", "", ""});
    QTest::addRow("alternate screen")
        << QByteArray("main\x1b[?1049h\x1b[HALT") << rows({"ALT", "", "", "", ""});
    // Leaving the alternate screen brings the main one back as it was, with nothing of ALT on it.
    QTest::addRow("back from the alternate screen")
        << QByteArray("main\x1b[?1049h\x1b[HALT\x1b[?1049l") << rows({"main", "", "", "", ""});
    QTest::addRow("SGR leaves the text") << QByteArray("\x1b[1;31;48;5;22mred\x1b[0m.")
                                         << rows({"red.", "", "", "", ""});
    QTest::addRow("reset") << QByteArray("junk\x1b" "c") << empty;
}

void TestTerminalView::screenRows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, screen);
    Fixture f;
    f.view->feed(bytes);
    QCOMPARE(f.view->screenText(), screen);
    // None of these inputs asks the device's side a question, so the view must not send a byte.
    QCOMPARE(f.sent, QByteArray());
}

void TestTerminalView::answers_data()
{
    QTest::addColumn<QByteArray>("question");
    QTest::addColumn<QByteArray>("answer");
    QTest::addRow("cursor position report") << QByteArray("\x1b[3;7H\x1b[6n")
                                            << QByteArray("\x1b[3;7R");
    QTest::addRow("device status") << QByteArray("\x1b[5n") << QByteArray("\x1b[0n");
    QTest::addRow("primary device attributes") << QByteArray("\x1b[c")
                                               << QByteArray("\x1b[?1;2c");
    // The cursor stops at the last row and column, so the report gives the screen's size. Programs
    // use this to learn it over a line that does not tell them.
    QTest::addRow("far off screen, the size") << QByteArray("\x1b[999;999H\x1b[6n")
                                              << QByteArray("\x1b[5;20R");
}

void TestTerminalView::answers()
{
    QFETCH(QByteArray, question);
    QFETCH(QByteArray, answer);
    Fixture f;
    f.view->feed(question);
    QCOMPARE(f.sent, answer);
}

void TestTerminalView::keys_data()
{
    QTest::addColumn<QByteArray>("mode"); // what the device sent before
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // Plain ints, to match the table's int columns; `keys` turns them back into Qt's modifiers.
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    const int alt = Qt::AltModifier;
    const int keypad = Qt::KeypadModifier;
    // Left empty: the screen gets nothing before the key and stays in its starting modes.
    const QByteArray normal;
    // Switches on application cursor keys and the application keypad together, so one mode value
    // serves the rows for both.
    const QByteArray application("\x1b[?1h\x1b=");
    QTest::addRow("letter") << normal << int(Qt::Key_A) << none << "a" << QByteArray("a");
    QTest::addRow("capital") << normal << int(Qt::Key_A) << shift << "A" << QByteArray("A");
    QTest::addRow("UTF-8") << normal << int(Qt::Key_unknown) << none << "é"
                           << QByteArray("\xc3\xa9");
    QTest::addRow("Enter is CR") << normal << int(Qt::Key_Return) << none << "\r"
                                 << QByteArray("\r");
    // In newline mode the one key sends two bytes, CR and LF.
    QTest::addRow("Enter in newline mode") << QByteArray("\x1b[20h") << int(Qt::Key_Return)
                                           << none << "\r" << QByteArray("\r\n");
    QTest::addRow("keypad Enter") << normal << int(Qt::Key_Enter) << keypad << "\r"
                                  << QByteArray("\r");
    QTest::addRow("keypad Enter, application keypad") << application << int(Qt::Key_Enter)
                                                      << keypad << "\r" << QByteArray("\x1bOM");
    QTest::addRow("keypad digit") << normal << int(Qt::Key_5) << keypad << "5" << QByteArray("5");
    QTest::addRow("keypad digit, application keypad") << application << int(Qt::Key_5) << keypad
                                                      << "5" << QByteArray("\x1bOu");
    // The event's text is 0x08, yet 0x7f has to go out, so the view cannot simply send the text of
    // the event.
    QTest::addRow("Backspace is DEL") << normal << int(Qt::Key_Backspace) << none << "\x08"
                                      << QByteArray("\x7f");
    QTest::addRow("Ctrl+Backspace is BS") << normal << int(Qt::Key_Backspace) << ctrl << ""
                                          << QByteArray("\x08");
    QTest::addRow("Tab") << normal << int(Qt::Key_Tab) << none << "\t" << QByteArray("\t");
    QTest::addRow("Shift+Tab") << normal << int(Qt::Key_Backtab) << shift << ""
                               << QByteArray("\x1b[Z");
    QTest::addRow("Esc") << normal << int(Qt::Key_Escape) << none << "\x1b" << QByteArray("\x1b");
    QTest::addRow("Ctrl+C") << normal << int(Qt::Key_C) << ctrl << "\x03" << QByteArray("\x03");
    QTest::addRow("Ctrl+A") << normal << int(Qt::Key_A) << ctrl << "\x01" << QByteArray("\x01");
    QTest::addRow("Ctrl+Z") << normal << int(Qt::Key_Z) << ctrl << "\x1a" << QByteArray("\x1a");
    // Built with a count because a QByteArray made from a C string ends at the first NUL and would
    // be empty.
    QTest::addRow("Ctrl+Space is NUL") << normal << int(Qt::Key_Space) << ctrl << ""
                                       << QByteArray(1, '\0');
    QTest::addRow("Ctrl+[ is ESC") << normal << int(Qt::Key_BracketLeft) << ctrl << ""
                                   << QByteArray("\x1b");
    QTest::addRow("Ctrl+] is GS") << normal << int(Qt::Key_BracketRight) << ctrl << ""
                                  << QByteArray("\x1d");
    QTest::addRow("Ctrl+/ is US") << normal << int(Qt::Key_Slash) << ctrl << ""
                                  << QByteArray("\x1f");
    // Alt puts an ESC in front of what the key sends without it, also together with Ctrl in the
    // next row.
    QTest::addRow("Alt+x") << normal << int(Qt::Key_X) << alt << "x" << QByteArray("\x1bx");
    QTest::addRow("Alt+Ctrl+C") << normal << int(Qt::Key_C) << (alt | ctrl) << ""
                                << QByteArray("\x1b\x03");
    QTest::addRow("Up") << normal << int(Qt::Key_Up) << none << "" << QByteArray("\x1b[A");
    QTest::addRow("Down") << normal << int(Qt::Key_Down) << none << "" << QByteArray("\x1b[B");
    QTest::addRow("Right") << normal << int(Qt::Key_Right) << none << "" << QByteArray("\x1b[C");
    QTest::addRow("Left") << normal << int(Qt::Key_Left) << none << "" << QByteArray("\x1b[D");
    QTest::addRow("Up, application cursor keys") << application << int(Qt::Key_Up) << none << ""
                                                 << QByteArray("\x1bOA");
    QTest::addRow("Left, application cursor keys") << application << int(Qt::Key_Left) << none
                                                   << "" << QByteArray("\x1bOD");
    // The second parameter is 1 plus the modifiers, where Shift counts 1, Alt 2 and Ctrl 4: Ctrl
    // gives 5, and Shift below gives 2.
    QTest::addRow("Ctrl+Up") << normal << int(Qt::Key_Up) << ctrl << ""
                             << QByteArray("\x1b[1;5A");
    QTest::addRow("Shift+Right") << normal << int(Qt::Key_Right) << shift << ""
                                 << QByteArray("\x1b[1;2C");
    QTest::addRow("Home") << normal << int(Qt::Key_Home) << none << "" << QByteArray("\x1b[H");
    QTest::addRow("End") << normal << int(Qt::Key_End) << none << "" << QByteArray("\x1b[F");
    QTest::addRow("Home, application cursor keys") << application << int(Qt::Key_Home) << none
                                                   << "" << QByteArray("\x1bOH");
    QTest::addRow("PgUp") << normal << int(Qt::Key_PageUp) << none << "" << QByteArray("\x1b[5~");
    QTest::addRow("PgDn") << normal << int(Qt::Key_PageDown) << none << ""
                          << QByteArray("\x1b[6~");
    QTest::addRow("Insert") << normal << int(Qt::Key_Insert) << none << ""
                            << QByteArray("\x1b[2~");
    QTest::addRow("Delete") << normal << int(Qt::Key_Delete) << none << ""
                            << QByteArray("\x1b[3~");
    // F1 to F4 take the ESC O form; from F5 on the key is a number ended by a tilde, which leaves
    // room for a modifier, as in Shift+F5.
    QTest::addRow("F1") << normal << int(Qt::Key_F1) << none << "" << QByteArray("\x1bOP");
    QTest::addRow("F4") << normal << int(Qt::Key_F4) << none << "" << QByteArray("\x1bOS");
    QTest::addRow("F5") << normal << int(Qt::Key_F5) << none << "" << QByteArray("\x1b[15~");
    QTest::addRow("F10") << normal << int(Qt::Key_F10) << none << "" << QByteArray("\x1b[21~");
    QTest::addRow("F12") << normal << int(Qt::Key_F12) << none << "" << QByteArray("\x1b[24~");
    QTest::addRow("Shift+F5") << normal << int(Qt::Key_F5) << shift << ""
                              << QByteArray("\x1b[15;2~");
    // Pressing a modifier by itself must send nothing, or each capital letter would bring stray
    // bytes with it.
    QTest::addRow("Shift alone") << normal << int(Qt::Key_Shift) << shift << "" << QByteArray();
}

void TestTerminalView::keys()
{
    QFETCH(QByteArray, mode);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    Fixture f;
    // The modes have to be set before the key is pressed, as the bytes for it depend on them.
    f.view->feed(mode);
    // sendKeyEvent() takes the event's text from the table, where keyClick() would work it out
    // from the key. That allows an é with no key of its own.
    QTest::sendKeyEvent(QTest::Press, f.view, Qt::Key(key), text,
                        Qt::KeyboardModifiers(modifiers));
    // The release goes through too, so a view that sent on release as well would give the bytes
    // twice.
    QTest::sendKeyEvent(QTest::Release, f.view, Qt::Key(key), text,
                        Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.sent, bytes);
}

// While the screen has the focus, a menu's key that is a terminal key is the device's.
void TestTerminalView::menuKeysGoToTheDevice()
{
    Fixture f;
    int triggered = 0;
    // The first three are keys a terminal sends to the device; the last is one the view leaves to
    // the window.
    for (const QKeySequence &key : {QKeySequence(Qt::CTRL + Qt::Key_C),
                                    QKeySequence(Qt::CTRL + Qt::Key_O), QKeySequence(Qt::Key_F3),
                                    QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_T)}) {
        auto *action = new QAction(&f.window);
        action->setShortcut(key);
        // An action's shortcut works only once the action belongs to a widget, here the window
        // that holds the view.
        f.window.addAction(action);
        connect(action, &QAction::triggered, [&triggered] { ++triggered; });
    }
    QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(f.view, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(f.view, Qt::Key_F3);
    // Ctrl with a letter sends its place in the alphabet: C is 3 and O is 15, or 0x0f. F3 follows
    // as ESC O R.
    QCOMPARE(f.sent, QByteArray("\x03\x0f\x1bOR"));
    QCOMPARE(triggered, 0);
    // Ctrl+Shift with a letter is the window's.
    QTest::keyClick(f.view, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(triggered, 1);
    // Still the bytes from before, so Ctrl+Shift+T ran the action and did not reach the device as
    // well.
    QCOMPARE(f.sent, QByteArray("\x03\x0f\x1bOR"));
}

// A shortcut of the window's own, as a macro's key is, fires where the screen has the focus.
void TestTerminalView::windowKeysStayWithTheWindow()
{
    Fixture f;
    int fired = 0;
    // F5 is a key the device would otherwise get, so the test shows that a QShortcut wins over the
    // terminal, where the shortcut of a QAction does not.
    auto *macroKey = new QShortcut(QKeySequence(Qt::Key_F5), &f.window);
    connect(macroKey, &QShortcut::activated, [&fired] { ++fired; });
    QTest::keyClick(f.view, Qt::Key_F5);
    QCOMPARE(fired, 1);
    QCOMPARE(f.sent, QByteArray());
    // One that is off leaves the key to the device.
    macroKey->setEnabled(false);
    QTest::keyClick(f.view, Qt::Key_F5);
    QCOMPARE(fired, 1);
    QCOMPARE(f.sent, QByteArray("\x1b[15~"));
}

void TestTerminalView::scrollback()
{
    Fixture f;
    f.view->setScrollbackLimit(10);
    QByteArray lines;
    for (int i = 1; i <= 30; ++i) {
        lines += QByteArray::number(i) + "\r\n";
    }
    // Without its last CR LF the text ends in the bottom row, so 30 stands there instead of a
    // blank row.
    f.view->feed(lines.chopped(2));
    QCOMPARE(f.view->screenText(), rows({"26", "27", "28", "29", "30"}));
    // 25 lines have scrolled off, but the limit keeps only the last ten, 16 to 25. The scroll
    // bar's range counts the lines above the screen.
    QTRY_COMPARE(f.view->verticalScrollBar()->maximum(), 10);

    // A page is one row less than the screen, so one line stays in sight for context: the top goes
    // from 26 to 22.
    QTest::keyClick(f.view, Qt::Key_PageUp, Qt::ShiftModifier);
    QCOMPARE(f.view->screenText(), rows({"22", "23", "24", "25", "26"}));
    QTest::keyClick(f.view, Qt::Key_PageUp, Qt::ShiftModifier);
    // From 18 a whole page would lead to 14; the view stops at the oldest line instead.
    QTest::keyClick(f.view, Qt::Key_PageUp, Qt::ShiftModifier);
    // The oldest kept is line 16: ten above the screen's first.
    QCOMPARE(f.view->screenText(), rows({"16", "17", "18", "19", "20"}));
    QTest::keyClick(f.view, Qt::Key_PageDown, Qt::ShiftModifier);
    QCOMPARE(f.view->screenText(), rows({"20", "21", "22", "23", "24"}));
    QCOMPARE(f.sent, QByteArray()); // the view's keys, not the device's

    // The wheel browses too.
    QWheelEvent wheel(QPointF(5, 5), f.view->viewport()->mapToGlobal(QPoint(5, 5)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // One notch towards the user, which moves three lines: the top goes from 20 to 23.
    QApplication::sendEvent(f.view->viewport(), &wheel);
    QCOMPARE(f.view->screenText(), rows({"23", "24", "25", "26", "27"}));

    // New output returns to the bottom.
    f.view->feed("\r\n31");
    QCOMPARE(f.view->screenText(), rows({"27", "28", "29", "30", "31"}));

    // A smaller limit drops the oldest at once.
    f.view->setScrollbackLimit(3);
    QTRY_COMPARE(f.view->verticalScrollBar()->maximum(), 3);
    // Three pages would be twelve rows, more than the three that are left, so the view ends at the
    // oldest one, 24.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(f.view, Qt::Key_PageUp, Qt::ShiftModifier);
    }
    QCOMPARE(f.view->screenText(), rows({"24", "25", "26", "27", "28"}));
}

void TestTerminalView::selectionAndCopy()
{
    Fixture f;
    f.view->feed("first line\r\nsecond line");
    // There is nothing to copy until something is selected.
    QTRY_VERIFY(!f.view->copyAction()->isEnabled());
    const QSize cell(f.view->sizeFor(2, 2) - f.view->sizeFor(1, 1));
    // The point lies just inside the left edge of the cell and halfway down. Pressed or released
    // there, the mouse marks the place before that cell's character, not after it.
    auto at = [&cell](int column, int row) {
        return QPoint(column * cell.width() + 1, row * cell.height() + cell.height() / 2);
    };
    QWidget *viewport = f.view->viewport();
    // Column 6 is the l of "line", behind the six characters of "first ".
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at(6, 0));
    // QTest moves the mouse without a button held.
    QMouseEvent move(QEvent::MouseMove, at(6, 1), viewport->mapToGlobal(at(6, 1)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // In the second row column 6 is the space behind "second", which stays out. The first row adds
    // its text and a line break, but not the blank cells up to its end.
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at(6, 1));
    QCOMPARE(f.view->selectedText(), QStringLiteral("line\nsecond"));
    QVERIFY(f.view->copyAction()->isEnabled());
    QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("line\nsecond"));
    // With Shift held, Ctrl+C copies and the device gets no 0x03.
    QCOMPARE(f.sent, QByteArray());

    // A double click anywhere in a word takes all of it; column 3 is the o of "second".
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at(3, 1));
    QCOMPARE(f.view->selectedText(), QStringLiteral("second"));

    // A change on a selected row takes the selection away.
    f.view->feed("\x1b[2;1Hthird");
    QTRY_VERIFY(!f.view->hasSelection());
}

void TestTerminalView::paste_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QByteArray>("bytes");
    // Line ends go out as CR, which is what the Enter key sends.
    QTest::addRow("lines end in CR") << QByteArray() << "ls -l\nexit\n"
                                     << QByteArray("ls -l\rexit\r");
    QTest::addRow("CR LF is one CR") << QByteArray() << "a\r\nb" << QByteArray("a\rb");
    // With mode 2004 on, the program on the far end gets markers around the text and can tell
    // pasting from typing.
    QTest::addRow("bracketed") << QByteArray("\x1b[?2004h") << "a\nb"
                               << QByteArray("\x1b[200~a\rb\x1b[201~");
    // A marker for the end inside the text would close the bracket early, and the program would
    // take the rest as typed, here with an Enter that runs it. The marker is dropped whole, and
    // the view's own comes last.
    QTest::addRow("bracketed: the end cannot be pasted")
        << QByteArray("\x1b[?2004h") << "x\x1b[201~rm -rf ~\n"
        << QByteArray("\x1b[200~xrm -rf ~\r\x1b[201~");
    QTest::addRow("bracketed paste turned off again")
        << QByteArray("\x1b[?2004h\x1b[?2004l") << "a" << QByteArray("a");
    QTest::addRow("UTF-8") << QByteArray() << "grüße" << QByteArray("gr\xc3\xbc\xc3\x9f" "e");
}

void TestTerminalView::paste()
{
    QFETCH(QByteArray, mode);
    QFETCH(QString, clipboard);
    QFETCH(QByteArray, bytes);
    Fixture f;
    f.view->feed(mode);
    // The clipboard must hold the text before the key is pressed, as the view reads it then.
    QApplication::clipboard()->setText(clipboard);
    QTest::keyClick(f.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f.sent, bytes);
}

// Backgrounds show in the device's colours; the view's own stay where the device set none.
void TestTerminalView::colours_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QColor>("colour");
    // These two must match the palette that `colours` sets, or the rows with default and reversed
    // colours compare with the wrong ones.
    const QColor text(Qt::black);
    const QColor base(Qt::white);
    QTest::addRow("default") << QByteArray(" ") << base;
    QTest::addRow("base colour") << QByteArray("\x1b[41m ") << DeviceColours::indexedColour(1);
    // 100 to 107 are the bright backgrounds, colours 8 to 15, so 104 is colour 12.
    QTest::addRow("bright colour") << QByteArray("\x1b[104m ")
                                   << DeviceColours::indexedColour(12);
    QTest::addRow("256 colours") << QByteArray("\x1b[48;5;196m ")
                                 << DeviceColours::indexedColour(196);
    QTest::addRow("true colour") << QByteArray("\x1b[48;2;10;20;30m ") << QColor(10, 20, 30);
    QTest::addRow("reverse") << QByteArray("\x1b[7m ") << text;
    // Reversed, the green of the text becomes the background. It is a text colour, so the expected
    // value comes from baseColour() with the view's base, not from indexedColour().
    QTest::addRow("reverse of a colour") << QByteArray("\x1b[7;32m ")
                                         << DeviceColours::baseColour(2, base);
    // Here the whole screen is reversed, not one cell, so even a space without attributes shows
    // the text colour.
    QTest::addRow("reverse screen") << QByteArray("\x1b[?5h ") << text;
}

void TestTerminalView::colours()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QColor, colour);
    Fixture f;
    // Fixed colours keep the result apart from the desktop's theme.
    QPalette palette = f.view->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    f.view->setPalette(palette);
    // The one space goes to the first cell of row 2. The cursor then stands in the cell after it
    // and does not cover the one looked at.
    f.view->feed("\x1b[2;1H" + bytes);
    QTRY_COMPARE(cellColour(f.view, 0, 1).rgb(), colour.rgb());
}

void TestTerminalView::bellFlashes()
{
    Fixture f;
    QPalette palette = f.view->palette();
    palette.setColor(QPalette::Base, Qt::white);
    f.view->setPalette(palette);
    // Waits until the new palette shows, so that the black seen next can only come from the bell.
    // The cell is blank and far from the cursor.
    QTRY_COMPARE(cellColour(f.view, 10, 3), QColor(Qt::white));
    f.view->feed("\a");
    QTRY_COMPARE(cellColour(f.view, 10, 3), QColor(Qt::black));
    // The flash has to end by itself, with no further input.
    QTRY_COMPARE(cellColour(f.view, 10, 3), QColor(Qt::white));
    // The bell is no character and leaves the text alone.
    QCOMPARE(f.view->screenText(), rows({"", "", "", "", ""}));
}

namespace {

// Collects the areas that the viewport repaints.
class PaintWatch : public QObject
{
public:
    QRegion painted;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // Adds to what was painted before, so one look at the end covers all paint events
            // since the filter went in. The regions are in the viewport's coordinates, as the rows
            // are.
            painted += static_cast<QPaintEvent *>(event)->region();
        }
        // Passes the event on; returning true would keep the viewport from painting at all.
        return false;
    }
};

} // namespace

void TestTerminalView::changedRowsOnly()
{
    Fixture f;
    // Leaves the cursor in row 3, which is why that row is painted again when the cursor moves on.
    f.view->feed("one\r\ntwo\r\nthree");
    QTRY_VERIFY(f.view->screenText().startsWith("one"));
    QTest::qWait(100); // let the frames of the start go by
    PaintWatch watch;
    // Goes in only after the first frames, as their full repaints would fill the region.
    f.view->viewport()->installEventFilter(&watch);
    f.view->feed("\x1b[4;1Hfour");
    const QSize cell(f.view->sizeFor(2, 2) - f.view->sizeFor(1, 1));
    QTRY_VERIFY(!watch.painted.isEmpty());
    // Row 4 changed, and row 3 lost the cursor; nothing above them is drawn again.
    QVERIFY(watch.painted.boundingRect().top() >= 2 * cell.height());
    // Together the two bounds allow rows 3 and 4 only, from the top of the one to the bottom of
    // the other. Row 5 must stay untouched as well.
    QVERIFY(watch.painted.boundingRect().bottom() < 4 * cell.height());
}

void TestTerminalView::resize()
{
    Fixture f(20, 5);
    f.view->feed("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\x1b[6n");
    QCOMPARE(f.sent, QByteArray("\x1b[5;2R"));
    f.sent.clear();
    f.window.resize(f.window.size() - f.view->size() + f.view->sizeFor(30, 8));
    QTRY_COMPARE(f.view->columns(), 30);
    QTRY_COMPARE(f.view->rows(), 8);
    // Rows that had scrolled off come back as the screen grows.
    QCOMPARE(f.view->screenText(), rows({"1", "2", "3", "4", "5", "6", "7", ""}));
    // The answer comes from the terminal itself, so it shows that the new size reached it and not
    // only the widget.
    f.view->feed("\x1b[999;999H\x1b[6n");
    QCOMPARE(f.sent, QByteArray("\x1b[8;30R"));
    // The cursor was just sent to row 8, a blank one. With three rows left the screen keeps that
    // row and the two above it, 6 and 7.
    f.window.resize(f.window.size() - f.view->size() + f.view->sizeFor(10, 3));
    QTRY_COMPARE(f.view->rows(), 3);
    // The cursor's row stays on the screen; the rows above it go to the scrollback.
    QCOMPARE(f.view->screenText(), rows({"6", "7", ""}));
}

// A wide character in the last column of a line that comes back from the scrollback onto a
// narrower screen: libvterm would write its right half past the row's end.
void TestTerminalView::wideCharacterBackOnANarrowerScreen()
{
    Fixture f(21, 3);
    // Nineteen letters and a character two columns wide fill all 21 columns. The three short lines
    // after it then push the row off the three-row screen.
    f.view->feed(QByteArray(19, 'a') + "\xe6\x97\xa5\r\nx\r\ny\r\nz");
    QCOMPARE(f.view->screenText(), rows({"x", "y", "z"}));
    // Two more rows bring the one line in the scrollback back, while the row now ends at column
    // 20, the column where the wide character starts.
    f.window.resize(f.window.size() - f.view->size() + f.view->sizeFor(20, 5));
    QTRY_COMPARE(f.view->rows(), 5);
    // The character is kept in the text though only one of its columns fits. The scrollback held
    // just one line, so the fifth row is blank.
    QCOMPARE(f.view->screenText(), rows({QString(19, 'a') + QChar(0x65e5), "x", "y", "z", ""}));
}

void TestTerminalView::hostileInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("screen");
    QTest::addRow("a million parameters")
        << QByteArray("\x1b[" + repeated("1;", 1000000) + "mok") << rows({"ok", "", "", "", ""});
    // However large the number, the cursor stops in the last column: 19 blanks, then x.
    QTest::addRow("a million digits") << QByteArray("\x1b[" + repeated("9", 1000000) + "Cx")
                                      << rows({"                   x", "", "", "", ""});
    // Inserting more lines than the screen has pushes both rows of text off and must not run on
    // for the full count.
    QTest::addRow("huge insert count") << QByteArray("ab\r\ncd\x1b[H\x1b[99999999L")
                                       << rows({"", "", "", "", ""});
    // The repeats fill the row and stop at its end; nothing goes on in the second row.
    QTest::addRow("huge repeat count") << QByteArray("a\x1b[99999999b")
                                       << rows({"aaaaaaaaaaaaaaaaaaaa", "", "", "", ""});
    // The x is written in the bottom right corner, and the cursor stays in that column. Moving up
    // stops at the first row, so y lands in the top right corner.
    QTest::addRow("far off screen") << QByteArray("\x1b[99999999;99999999Hx\x1b[99999999Ay")
                                    << rows({"                   y", "", "", "",
                                             "                   x"});
    QTest::addRow("before the screen") << QByteArray("\x1b[2;2H\x1b[99999999D\x1b[99999999Ax")
                                       << rows({"x", "", "", "", ""});
    // Nothing shows while the string is open, as all that follows is still part of it.
    QTest::addRow("an OSC that never ends")
        << QByteArray("\x1b]0;" + repeated("x", 4000000)) << rows({"", "", "", "", ""});
    // However long the string was, BEL ends it and what comes next is text again.
    QTest::addRow("an OSC that ends at last")
        << QByteArray("\x1b]0;" + repeated("x", 4000000) + "\x07ok")
        << rows({"ok", "", "", "", ""});
    QTest::addRow("a DCS that never ends")
        << QByteArray("\x1bP" + repeated("y", 4000000)) << rows({"", "", "", "", ""});
    // Five marks stay on the a, the same number tst_inputguard.cpp expects the guard to let
    // through.
    QTest::addRow("a flood of combining marks")
        << QByteArray("a" + repeated("\xcc\x81", 2000000) + "b")
        << rows({"a\u0301\u0301\u0301\u0301\u0301b", "", "", "", ""});
    // That makes 200000 full rows, of which the screen shows the last five and the scrollback may
    // keep a hundred.
    QTest::addRow("a large read of text") << QByteArray(repeated("z", 4000000))
                                          << rows(QVector<QString>(5, QString(20, 'z')).toList());
    // Ten characters of two columns each fill a row of twenty.
    QTest::addRow("a large read of wide characters")
        << QByteArray(repeated("\xe6\x97\xa5", 1000000))
        << rows(QVector<QString>(5, QString(10, QChar(0x65e5))).toList());
    // Six bytes in the old long form, which UTF-8 no longer allows, give one replacement
    // character, and the full stop after them is read as usual.
    QTest::addRow("code points beyond Unicode") << QByteArray("\xfd\xbf\xbf\xbf\xbf\xbf.")
                                                << rows({"\ufffd.", "", "", "", ""});
}

void TestTerminalView::hostileInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, screen);
    Fixture f;
    // Set before the feeding, so the limit has to hold while the flood comes in.
    f.view->setScrollbackLimit(100);
    f.view->feed(bytes);
    QCOMPARE(f.view->screenText(), screen);
    // An upper bound only, since many of these inputs scroll nothing off.
    QVERIFY(f.view->verticalScrollBar()->maximum() <= 100);
}

void TestTerminalView::resizesWhileReceiving()
{
    Fixture f;
    const QByteArray text("The quick brown fox \x1b[1;31mjumps\x1b[m over the lazy dog.\r\n");
    for (int i = 0; i < 60; ++i) {
        // Widths run from 1 to 50 and heights from 1 to 17, at different paces, so the screen
        // grows one way while it shrinks the other: 1 by 1 at first, then 8 by 4, and 21 by 14 at
        // the tenth step after that.
        f.window.resize(f.window.size() - f.view->size()
                        + f.view->sizeFor(1 + (i * 7) % 50, 1 + (i * 3) % 17));
        // Gives the resize a chance to arrive without waiting for the grid to match, so the bytes
        // come in the midst of the changes.
        QApplication::processEvents();
        // One to five lines that wrap on narrow screens, then a move up by as much as 59 rows and
        // an erase, so the cursor often runs into the top edge.
        f.view->feed(repeated(text, 1 + i % 5) + "\x1b[" + QByteArray::number(i) + "A\x1b[K");
    }
    f.window.resize(f.window.size() - f.view->size() + f.view->sizeFor(20, 5));
    QTRY_COMPARE(f.view->columns(), 20);
    // What the loop left on the screen is of no interest; clearing it shows that the terminal
    // still works at its final size.
    f.view->feed("\x1b[2J\x1b[Hstill here");
    QCOMPARE(f.view->screenText(), rows({"still here", "", "", "", ""}));
}

// The view is a widget, so this needs the full QTEST_MAIN with its QApplication, unlike the
// guard's test, which runs without a GUI.
QTEST_MAIN(TestTerminalView)
#include "tst_terminalview.moc"
