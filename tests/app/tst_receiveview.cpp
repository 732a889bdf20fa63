#include "receiveview.h"

#include <QBuffer>
#include <QPlainTextEdit>
#include <QRegularExpression>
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
    void lineEndings_data();
    void lineEndings();
    void pauseHoldsEverything();
    void pauseAgainWhileShowing();
    void scrollbackLimit();
    void followsTheEndAfterResize_data();
    void followsTheEndAfterResize();
    void longWordWraps();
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

// Each read is one step; with timestamps, every paragraph but the ones a lone carriage
// return makes inside a line (marked with a leading "-") starts with one.
void TestReceiveView::lineEndings_data()
{
    QTest::addColumn<int>("ending");
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QStringList>("expected");

    auto row = [](const char *name, LineEnding ending, const QByteArrayList &reads,
                  const QStringList &expected) {
        QTest::newRow(name) << int(ending) << reads << expected;
    };
    const auto lf = LineEnding::Lf;
    const auto cr = LineEnding::Cr;
    const auto crlf = LineEnding::CrLf;
    const auto any = LineEnding::Any;
    row("LF: a CR breaks without its own stamp", lf, {"AT\r\nOK\r\n"}, {"AT", "-", "OK", "-"});
    row("LF: CR alone", lf, {"a\rb\n"}, {"a", "-b"});
    row("CR: each line its stamp", cr, {"one\rtwo\r"}, {"one", "two"});
    row("CR: across reads", cr, {"on", "e\rtw", "o\r"}, {"one", "two"});
    // Where one kind of end ends lines, the other CRs and LFs show as symbols.
    const QString crSign(QChar(0x240d));
    const QString lfSign(QChar(0x240a));
    row("CR: a line feed shows as its symbol", cr, {"a\r\nb\r"}, {"a", lfSign + "b"});
    row("CR: line feeds alone", cr, {"\n\n", "x\n\r"}, {lfSign + lfSign + "x" + lfSign});
    row("CR LF: one paragraph a line", crlf, {"AT\r\nOK\r\n"}, {"AT", "OK"});
    row("CR LF: cut between two reads", crlf, {"AT\r", "\nOK\r", "\n"}, {"AT", "OK"});
    row("CR LF: a CR cut off, then text", crlf, {"a\r", "b\r\n"}, {"a" + crSign + "b"});
    row("CR LF: a lone LF", crlf, {"a\nb\r\n"}, {"a" + lfSign + "b"});
    row("CR LF: LF CR is no end", crlf, {"a\n\r\r\nb"}, {"a" + lfSign + crSign, "b"});
    row("any: all three", any, {"a\rb\nc\r\nd\r\n"}, {"a", "b", "c", "d"});
    row("any: CR LF cut between reads", any, {"a\r", "\nb\r", "\r\nc\n"}, {"a", "b", "c"});
    row("any: empty lines are skipped", any, {"a\r\n\r\n\n\rb\r"}, {"a", "b"});
    row("any: a CR read alone", any, {"a", "\r", "\n", "b"}, {"a", "b"});
}

void TestReceiveView::lineEndings()
{
    QFETCH(int, ending);
    QFETCH(QByteArrayList, reads);
    QFETCH(QStringList, expected);

    QPlainTextEdit log;
    ReceiveView view(&log);
    view.setTimestamps(true);
    view.setLineEnding(LineEnding(ending));
    for (const QByteArray &read : reads) {
        view.receiveText(read);
    }
    view.showPending();
    const QRegularExpression stamp(QStringLiteral("^\\d\\d\\.\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3} > "));
    QStringList shown;
    for (const QString &paragraph : blocks(*log.document())) {
        QString text = paragraph;
        shown << (text.remove(stamp) == paragraph ? QStringLiteral("-") + text : text);
    }
    QCOMPARE(shown, expected);
}

// Paused, the view stays as it is however much comes; resumed, it shows what it would have.
void TestReceiveView::pauseHoldsEverything()
{
    QByteArray reads;
    for (int i = 0; i < 40000; ++i) {
        reads += "line " + QByteArray::number(i) + (i % 3 ? "\n" : " ");
    }
    QPlainTextEdit plain;
    ReceiveView unpaused(&plain);
    QPlainTextEdit log;
    ReceiveView view(&log);
    for (ReceiveView *each : {&unpaused, &view}) {
        each->receiveText("before\nop");
        each->showPending();
    }
    view.setPaused(true);
    const QString before = log.toPlainText();
    for (int at = 0; at < reads.size(); at += 997) {
        for (ReceiveView *each : {&unpaused, &view}) {
            each->receiveText(reads.mid(at, 997));
        }
        if (at % (997 * 50) == 0) {
            view.appendMessage(QStringLiteral("message"));
            unpaused.appendMessage(QStringLiteral("message"));
        }
    }
    QCoreApplication::processEvents();
    view.showPending(); // no effect while paused
    QCOMPARE(log.toPlainText(), before);
    QCOMPARE(view.heldCount(), qint64(reads.size()));

    view.setPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(!view.framePending(), 20000);
    unpaused.showPending();
    QCOMPARE(log.toPlainText(), plain.toPlainText());
    QVERIFY(log.toPlainText().endsWith(QStringLiteral("line 39999 ")));
}

// Paused again while a long pause's text is still coming out, the view keeps holding instead
// of taking all of it at once; saved meanwhile, the file has the view's text and then what is
// held, as the view shows it later.
void TestReceiveView::pauseAgainWhileShowing()
{
    QByteArray reads;
    for (int i = 0; i < 200000; ++i) {
        reads += "line " + QByteArray::number(i) + (i % 3 ? "\r\n" : " ");
    }
    QPlainTextEdit plain;
    ReceiveView unpaused(&plain);
    QPlainTextEdit log;
    ReceiveView view(&log);
    view.setPaused(true);
    for (int at = 0; at < reads.size(); at += 4096) {
        for (ReceiveView *each : {&unpaused, &view}) {
            each->receiveText(reads.mid(at, 4096));
        }
        if (at % (4096 * 64) == 0) {
            view.appendMessage(QStringLiteral("message\u00a0") + QString::number(at));
            unpaused.appendMessage(QStringLiteral("message\u00a0") + QString::number(at));
        }
    }
    unpaused.showPending();
    const QString expected = plain.toPlainText();
    QVERIFY(expected.size() > 2000000);

    view.setPaused(false);
    view.setPaused(true);
    QVERIFY2(log.document()->characterCount() < expected.size() / 4,
             qPrintable(QString::number(log.document()->characterCount())));
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    QVERIFY(view.writeText(&file));
    QCOMPARE(QString::fromUtf8(file.data()), expected);

    view.setPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(!view.framePending(), 60000);
    QCOMPARE(log.toPlainText(), expected);
}

// With a limit the oldest paragraphs go, never more than the limit stay, and a reader who
// scrolled back keeps the text on the screen. The first time, the view says so.
void TestReceiveView::scrollbackLimit()
{
    QPlainTextEdit log;
    log.resize(300, 200);
    ReceiveView view(&log);
    log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    int sent = 0;
    auto send = [&view, &sent](int lines) {
        QByteArray bytes;
        for (int i = 0; i < lines; ++i, ++sent) {
            bytes += "line " + QByteArray::number(sent) + '\n';
        }
        view.receiveText(bytes);
        view.showPending();
    };
    QCOMPARE(view.scrollback(), ReceiveView::defaultScrollback);
    view.setScrollback(100);
    send(95);
    QCOMPARE(log.document()->blockCount(), 95);
    send(30);
    const QString told = QStringLiteral("Scrollback limit reached: the oldest lines are dropped "
                                        "(View > Scrollback Limit)");
    QTRY_COMPARE(blocks(*log.document()).last(), told);
    QStringList kept = blocks(*log.document());
    kept.removeLast();
    QVERIFY(kept.size() <= 100);
    QVERIFY(kept.size() >= 90);
    QCOMPARE(kept.last(), QStringLiteral("line 124"));
    QCOMPARE(kept.first(), QStringLiteral("line %1").arg(125 - kept.size()));

    // Scrolled back, the same paragraph stays at the top while old ones go.
    QScrollBar *bar = log.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const QString top = log.cursorForPosition(QPoint(1, 1)).block().text();
    for (int round = 0; round < 3; ++round) {
        send(5);
    }
    QVERIFY(log.document()->blockCount() <= 100);
    QCOMPARE(log.cursorForPosition(QPoint(1, 1)).block().text(), top);
    QCOMPARE(blocks(*log.document()).count(told), 1);

    // Lifting the limit keeps everything again.
    view.setScrollback(0);
    send(200);
    QVERIFY(log.document()->blockCount() > 200);
}

// A view that showed the end shows it after the window changes its size and text comes;
// one scrolled back keeps its place.
void TestReceiveView::followsTheEndAfterResize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("scrolledBack");
    QTest::newRow("35 px shorter") << QSize(300, 165) << false;
    QTest::newRow("taller") << QSize(300, 400) << false;
    QTest::newRow("narrower, lines wrap") << QSize(120, 200) << false;
    QTest::newRow("shorter, scrolled back") << QSize(300, 165) << true;
}

void TestReceiveView::followsTheEndAfterResize()
{
    QFETCH(QSize, size);
    QFETCH(bool, scrolledBack);

    QPlainTextEdit log;
    log.resize(300, 200);
    ReceiveView view(&log);
    log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    QByteArray lines;
    for (int i = 0; i < 300; ++i) {
        lines += "line " + QByteArray::number(i) + " with some words after it\n";
    }
    view.receiveText(lines);
    QTRY_VERIFY(!view.framePending());
    QScrollBar *bar = log.verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    if (scrolledBack) {
        bar->setValue(bar->maximum() / 2);
    }
    const QString top = log.cursorForPosition(QPoint(1, 1)).block().text();

    log.resize(size);
    QTRY_COMPARE(log.size(), size);
    view.receiveText("one more\n");
    QTRY_VERIFY(!view.framePending());
    if (scrolledBack) {
        QCOMPARE(log.cursorForPosition(QPoint(1, 1)).block().text(), top);
    } else {
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(log.cursorForPosition(QPoint(1, log.viewport()->height() - 2)).block().text()
                    .startsWith(QStringLiteral("one more")));
    }
}

// Lines break where the view ends, as on a terminal, also before a word longer than the view.
void TestReceiveView::longWordWraps()
{
    QPlainTextEdit log;
    log.resize(300, 200);
    ReceiveView view(&log);
    log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    view.receiveText("x " + QByteArray(3000, '4') + "\nnext\n");
    QTRY_VERIFY(!view.framePending());
    log.verticalScrollBar()->setValue(0);
    const QTextLayout *layout = log.document()->firstBlock().layout();
    QVERIFY(layout->lineCount() > 10);
    const int full = layout->lineAt(1).textLength();
    QVERIFY(full > 10);
    QVERIFY(layout->lineAt(0).textLength() >= full); // not "x " alone
    for (int i = 0; i < layout->lineCount(); ++i) {
        QVERIFY(layout->lineAt(i).naturalTextWidth() <= log.viewport()->width());
    }
}

QTEST_MAIN(TestReceiveView)
#include "tst_receiveview.moc"
