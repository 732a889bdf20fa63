#include "receiveview.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

// The receive view on a plain QPlainTextEdit, driven through its own interface.
class TestReceiveView : public QObject
{
    Q_OBJECT

private slots:
    void paragraphs_data();
    void paragraphs();
    void readsWaitForTheFrame();
    void releasedLayoutsComeBack();
};

namespace {

QStringList blocks(const QTextDocument &document)
{
    QStringList texts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        texts << block.text();
    }
    return texts;
}

} // namespace

// Each step starts with what it does: t a text read, f the last text read before the port
// closes, h a hex read, m a message, e the end of the open line, c the user clearing the view.
void TestReceiveView::paragraphs_data()
{
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QStringList>("expected");

    const QByteArray below(ReceiveView::openLineLimit - 1, 'x');
    const QByteArray limit(ReceiveView::openLineLimit, 'x');
    const QString bad(QChar::ReplacementCharacter);
    auto row = [](const char *name, const QByteArrayList &steps, const QStringList &expected) {
        QTest::newRow(name) << steps << expected;
    };
    row("message", {"mPort open ok\n"}, {"Port open ok", ""});
    row("line across reads", {"thel", "tlo\nwor", "tld\n"}, {"hello", "world"});
    row("message ends the open line", {"thel", "mSend: x", "tlo\n"}, {"hel", "Send: x", "lo"});
    row("end of the line", {"thel", "e", "tlo\n"}, {"hel", "lo"});
    row("hex reads", {"h\x48\x69\x0d\x0a", "hAB"}, {"48690d0a", "4142"});
    row("hex after an open line", {"thel", "h\n", "tlo"}, {"hel", "0a", "lo"});
    row("hex takes a held character", {"th\xc3", "h\xa9"}, {"h", "c3a9"});
    row("character cut in two", {"th\xc3", "t\xa9t\n"}, {"h\u00e9t"});
    row("last read shows a cut character", {"tab\xc3", "f"}, {"ab" + bad});
    row("just under the limit", {"t" + below, "ty\n"}, {below + "y"});
    row("at the limit", {"t" + limit, "ty\n"}, {limit, "y"});
    row("cleared before the frame", {"tabc", "c", "tdef"}, {"def"});
    // As appendPlainText: an empty piece leaves an empty view as it is.
    row("cleared view", {"mx", "c", "t\nabc\n"}, {"abc"});
    row("carriage returns", {"tAT\r\nOK\r", "t\n"}, {"AT", "", "OK", ""});
}

void TestReceiveView::paragraphs()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(QStringList, expected);

    QPlainTextEdit log;
    ReceiveView view(&log);
    for (const QByteArray &step : steps) {
        const QByteArray bytes = step.mid(1);
        switch (step.at(0)) {
        case 't':
            view.receiveText(bytes);
            break;
        case 'f':
            view.finishText(bytes);
            break;
        case 'h':
            view.receiveHex(bytes);
            break;
        case 'm':
            view.appendMessage(QString::fromUtf8(bytes));
            break;
        case 'e':
            view.endLine();
            break;
        case 'c':
            log.clear();
            break;
        default:
            QFAIL(step.constData());
        }
    }
    view.showPending();
    QCOMPARE(blocks(*log.document()), expected);
    QVERIFY(!view.framePending());
}

// Reads go into the document at the next frame, messages at once.
void TestReceiveView::readsWaitForTheFrame()
{
    QPlainTextEdit log;
    ReceiveView view(&log);
    view.receiveText("abc");
    QVERIFY(view.framePending());
    QCOMPARE(blocks(*log.document()), QStringList({""}));
    QTRY_VERIFY(!view.framePending());
    QCOMPARE(blocks(*log.document()), QStringList({"abc"}));

    view.appendMessage(QStringLiteral("Port closed"));
    QCOMPARE(blocks(*log.document()), QStringList({"abc", "Port closed"}));
}

// Paragraphs that left the screen give up their layouts; scrolled back to, they are laid out
// again and drawn the same.
void TestReceiveView::releasedLayoutsComeBack()
{
    QPlainTextEdit log;
    log.setReadOnly(true);
    log.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn); // the same width for both pictures
    log.resize(300, 200);
    ReceiveView view(&log);
    log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    view.receiveText("first line\nsecond line that is long enough to wrap in a narrow view, "
                     "and wraps again further on\n");
    view.showPending();
    const QTextBlock second = log.document()->findBlockByNumber(1);
    // The two paragraphs, down to the end of the second one's last line.
    QTextCursor end(second);
    end.movePosition(QTextCursor::EndOfBlock);
    const QRect paragraphs(0, 0, log.viewport()->width(), log.cursorRect(end).bottom() + 1);
    const QImage top = log.viewport()->grab(paragraphs).toImage();
    const int lines = second.layout()->lineCount();
    QVERIFY(lines > 1);

    QByteArray more;
    for (int i = 0; i < 100; ++i) {
        more += "line " + QByteArray::number(i) + '\n';
    }
    view.receiveText(more);
    view.showPending();
    QScrollBar *bar = log.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(second.layout()->lineCount(), 0);

    bar->setValue(0);
    QCOMPARE(log.viewport()->grab(paragraphs).toImage(), top);
    QCOMPARE(second.layout()->lineCount(), lines);
}

QTEST_MAIN(TestReceiveView)
#include "tst_receiveview.moc"
