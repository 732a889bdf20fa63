/*
 * Drives a FindBar on a read-only QPlainTextEdit and compares the view's selection, the match
 * count and the count label with what a known text should give. Searching and counting can go on
 * after a key has been handled, so the tests wait for seeking() to turn false and then,
 * separately, for the count. One test takes its needles and moves from a table and runs them over
 * a small text. The other uses a very long view that grows and is then cleared.
 */
#include "findbar.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

// The find bar on a view of its own, driven by keys and clicks.
class TestFindBar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void find_data();
    void find();
    void farEndAndGrowingView();

private:
    // Owns the view, the bar and the line edit as child widgets, so the raw pointers below are
    // valid only from init() to cleanup(), which run around each table row.
    QScopedPointer<QWidget> window;
    QPlainTextEdit *view = nullptr;
    FindBar *bar = nullptr;
    QLineEdit *leFind = nullptr;
};

using Place = QPair<int, int>; // paragraph, column
// The alias keeps the comma of QPair<int, int> out of the macro's argument list.
Q_DECLARE_METATYPE(Place)

void TestFindBar::init()
{
    window.reset(new QWidget);
    auto *layout = new QVBoxLayout(window.data());
    view = new QPlainTextEdit(window.data());
    view->setReadOnly(true);
    bar = new FindBar(view, window.data());
    layout->addWidget(view);
    layout->addWidget(bar);
    window->show();
    // Keyboard focus needs an active window; without this wait the hasFocus() check in find()
    // could fail.
    QVERIFY(QTest::qWaitForWindowActive(window.data()));
    leFind = bar->findChild<QLineEdit *>(QStringLiteral("leFind"));
    QVERIFY(leFind);
}

void TestFindBar::cleanup()
{
    window.reset();
}

void TestFindBar::find_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QString>("moves"); // n: Enter, p: Shift+Enter, N: F3, P: Shift+F3, b/f: buttons
    QTest::addColumn<Place>("match");   // (-1, -1): nothing selected
    QTest::addColumn<int>("count");

    QTest::addRow("typing finds the first") << "beta" << false << "" << Place(0, 6) << 4;
    QTest::addRow("Enter finds the next") << "beta" << false << "n" << Place(1, 0) << 4;
    // Without regard to case, beta stands at (0, 6), (1, 0), (2, 6) and (4, 4). Typing selects the
    // first, F3 goes to the second and the button to the third.
    QTest::addRow("F3 and the button too") << "beta" << false << "Nf" << Place(2, 6) << 4;
    QTest::addRow("next wraps to the top") << "beta" << false << "nnnn" << Place(0, 6) << 4;
    QTest::addRow("previous wraps to the end") << "beta" << false << "p" << Place(4, 4) << 4;
    QTest::addRow("Shift+F3 and the button") << "beta" << false << "nnPb" << Place(0, 6) << 4;
    QTest::addRow("match case") << "Beta" << true << "" << Place(1, 0) << 1;
    QTest::addRow("match case wraps to itself") << "Beta" << true << "nn" << Place(1, 0) << 1;
    QTest::addRow("no match") << "zeta" << false << "np" << Place(-1, -1) << 0;
    QTest::addRow("not across paragraphs") << "beta\nBeta" << false << "n" << Place(-1, -1) << 0;
    QTest::addRow("taken literally") << ".*b (" << false << "" << Place(3, 1) << 1;
    // Matches do not overlap: aaaa holds aa at columns 0 and 2 but not at 1, so the count is 2.
    QTest::addRow("one match after another") << "aa" << false << "n" << Place(4, 2) << 2;
    QTest::addRow("a huge text") << QString(100000, QLatin1Char('b')) << false << "n"
                                 << Place(-1, -1) << 0;
    // A line edit's own limit would cut these to their first 32,767 characters.
    QTest::addRow("longer than a line edit's limit")
        << QString(35000, QLatin1Char('c')) << false << "" << Place(5, 0) << 1;
    // The last paragraph holds the first 32,767 characters but no x, so only a needle that was cut
    // short would be found.
    QTest::addRow("cut, it would match") << QString(32767, QLatin1Char('c')) + QLatin1Char('x')
                                         << false << "" << Place(-1, -1) << 0;
}

void TestFindBar::find()
{
    QFETCH(QString, needle);
    QFETCH(bool, matchCase);
    QFETCH(QString, moves);
    QFETCH(Place, match);
    QFETCH(int, count);

    view->setPlainText(QStringLiteral("alpha beta\nBeta gamma\ndelta beta\na.*b (x)\naaaabeta\n")
                       + QString(40000, QLatin1Char('c')));
    bar->start();
    QVERIFY(leFind->hasFocus());
    if (matchCase) {
        // A click near the corner lands on the box itself; the default, the widget's centre, could
        // fall beyond a short label.
        QTest::mouseClick(bar->findChild<QCheckBox *>(QStringLiteral("cbFindCase")),
                          Qt::LeftButton, {}, QPoint(4, 4));
    }
    if (needle.contains(QLatin1Char('\n')) || needle.size() > 100) {
        QGuiApplication::clipboard()->setText(needle); // pasted, as nobody types that
        QTest::keyClick(leFind, Qt::Key_V, Qt::ControlModifier);
    } else {
        QTest::keyClicks(leFind, needle);
    }
    for (const QChar move : moves) {
        // Each move goes on from the match before it, so the previous search has to settle first.
        QTRY_VERIFY(!bar->seeking());
        switch (move.unicode()) {
        case 'n': QTest::keyClick(leFind, Qt::Key_Return); break;
        case 'p': QTest::keyClick(leFind, Qt::Key_Return, Qt::ShiftModifier); break;
        case 'N': QTest::keyClick(leFind, Qt::Key_F3); break;
        case 'P': QTest::keyClick(leFind, Qt::Key_F3, Qt::ShiftModifier); break;
        case 'f':
            QTest::mouseClick(bar->findChild<QToolButton *>(QStringLiteral("pbFindNext")),
                              Qt::LeftButton);
            break;
        case 'b':
            QTest::mouseClick(bar->findChild<QToolButton *>(QStringLiteral("pbFindPrevious")),
                              Qt::LeftButton);
            break;
        }
    }
    QTRY_VERIFY(!bar->seeking());
    QTRY_COMPARE(bar->matchCount(), count);
    const QTextCursor cursor = view->textCursor();
    if (match.first < 0) {
        QVERIFY(!cursor.hasSelection());
    } else {
        // The expected text comes from the document, as a match may differ from the needle in
        // case: beta selects Beta at (1, 0). The needle of 35,000 characters would fail here if it
        // were cut, as the selection would be too short.
        QCOMPARE(cursor.selectedText(), view->document()->findBlockByNumber(match.first)
                                            .text()
                                            .mid(match.second, needle.size()));
        // A paragraph break takes up one position: paragraph 2 begins at 22, so (2, 6) is position
        // 28.
        QCOMPARE(cursor.selectionStart(),
                 view->document()->findBlockByNumber(match.first).position() + match.second);
    }
    QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("lblFindCount"))->text(),
             count == 0 ? QStringLiteral("No matches")
                        : count == 1 ? QStringLiteral("1 match")
                                     : QStringLiteral("%1 matches").arg(count));
    // Escape closes the bar and leaves the match selected.
    QTest::keyClick(leFind, Qt::Key_Escape);
    QVERIFY(bar->isHidden());
    QCOMPARE(view->textCursor(), cursor);
}

// A view far longer than one step searches: the match at its end is found and shown, and text
// that comes while the bar is open is counted.
void TestFindBar::farEndAndGrowingView()
{
    QStringList lines;
    for (int i = 0; i < 300000; ++i) {
        lines << QStringLiteral("line %1 of nothing in particular").arg(i);
    }
    // The loop fills paragraphs 0 to 299999, so this one is number 300000.
    lines << QStringLiteral("the needle is here");
    view->setPlainText(lines.join(QLatin1Char('\n')));
    view->moveCursor(QTextCursor::Start);
    bar->start();
    QTest::keyClicks(leFind, QStringLiteral("NEEDLE"));
    QTRY_VERIFY_WITH_TIMEOUT(!bar->seeking(), 30000);
    QCOMPARE(view->textCursor().blockNumber(), 300000);
    QCOMPARE(view->textCursor().selectedText(), QStringLiteral("needle"));
    QTRY_COMPARE_WITH_TIMEOUT(bar->matchCount(), 1, 30000);

    // The view follows the match to the end.
    QVERIFY(view->cursorRect().bottom() <= view->viewport()->height());
    // cursorRect() is in viewport coordinates, so a negative top would mean a line scrolled out
    // above.
    QVERIFY(view->cursorRect().top() >= 0);

    // Going on in the last paragraph and in new ones.
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral(" and a needle"));
    view->appendPlainText(QStringLiteral("needle\nno\nNeedle needle"));
    // The one from before, one added to its paragraph, one in a paragraph of its own and two in
    // the last make five.
    QTRY_COMPARE_WITH_TIMEOUT(bar->matchCount(), 5, 30000);
    // Clearing starts the count afresh.
    view->clear();
    QTRY_COMPARE(bar->matchCount(), 0);
}

QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
