#include "receiveview.h"

#include "filterbar.h"
#include "findbar.h"
#include "formattable.h"
#include "highlighter.h"
#include "linefilter.h"

#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QLabel>
#include "hexdump.h"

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
    void deviceColours_data();
    void deviceColours();
    void colourBehindStampsAndMessages();
    void stampFormats_data();
    void stampFormats();
    void formatsStayBounded();
    void scrollbackDropsInSlices();
    void interpreted_data();
    void interpreted();
    void hexDump_data();
    void hexDump();
    void hexDumpRows();
    void highlight_data();
    void highlight();
    void slowAndBadExpressions();
    void filter();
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

namespace {

// The format of the character at `position`, in short: "plain", or its colours and attributes.
QString describe(const QTextDocument &document, int position)
{
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    cursor.setPosition(position + 1);
    const QTextCharFormat format = cursor.charFormat();
    QStringList parts;
    if (format.hasProperty(QTextFormat::ForegroundBrush)) {
        parts << "fg " + format.foreground().color().name();
    }
    if (format.hasProperty(QTextFormat::BackgroundBrush)) {
        parts << "bg " + format.background().color().name();
    }
    if (format.fontWeight() == QFont::Bold) {
        parts << "bold";
    }
    if (format.fontItalic()) {
        parts << "italic";
    }
    if (format.fontUnderline()) {
        parts << "underline";
    }
    if (format.fontStrikeOut()) {
        parts << "strike";
    }
    return parts.isEmpty() ? QStringLiteral("plain") : parts.join(QLatin1Char(' '));
}

void blackOnWhite(QPlainTextEdit *log)
{
    QPalette palette = log->palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    log->setPalette(palette);
}

// Each check is "position:format".
void checkFormats(const QTextDocument &document, const QStringList &checks)
{
    for (const QString &check : checks) {
        const int colon = check.indexOf(QLatin1Char(':'));
        QCOMPARE(describe(document, check.left(colon).toInt()), check.mid(colon + 1));
    }
}

} // namespace

// Reads with escape sequences: the paragraphs shown, and the format at given characters
// ("position:format") on the view's default black on white.
void TestReceiveView::deviceColours_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("formats");

    auto row = [](const char *name, const QByteArrayList &reads, const QStringList &expected,
                  const QStringList &formats, bool on = true) {
        QTest::newRow(name) << on << reads << expected << formats;
    };
    row("red, then reset", {"\x1b[31mred\x1b[0m plain\n"}, {"red plain"},
        {"0:fg #cd0000", "2:fg #cd0000", "3:plain", "8:plain"});
    row("across reads and lines until reset", {"\x1b[1;34mab", "c\nde\x1b[m\nf\n"},
        {"abc", "de", "f"}, {"0:fg #0000ee bold", "4:fg #0000ee bold", "7:plain"});
    row("256 colours, true colour, defaults",
        {"\x1b[38;5;196mA\x1b[48;2;1;2;3mB\x1b[39;49mC\n"}, {"ABC"},
        {"0:fg #ff0000", "1:fg #ff0000 bg #000000", "2:plain"});
    row("bright and background", {"\x1b[94;41mx\x1b[0m\n"}, {"x"}, {"0:fg #5c5cff bg #cd0000"});
    row("true colour rounds to 16 levels a channel", {"\x1b[38;2;250;130;10mX\n"}, {"X"},
        {"0:fg #ff8811"});
    row("inverse takes the view's colours", {"\x1b[7mX\x1b[27mY\n"}, {"XY"},
        {"0:fg #ffffff bg #000000", "1:plain"});
    row("attributes and their ends", {"\x1b[3;4;9mi\x1b[23;24;29mj\x1b[1;2mk\x1b[22ml\n"},
        {"ijkl"}, {"0:italic underline strike", "1:plain", "2:fg #7f7f7f bold", "3:plain"});
    row("other sequences are taken out", {"a\x1b[2K\x1b]0;title\x07" "b\x1b[10C\x1b(Bc\n"},
        {"abc"}, {"0:plain", "2:plain"});
    row("a sequence cut into three reads", {"\x1b[3", "4mbl", "ue\x1b", "[0m\n"}, {"blue"},
        {"0:fg #0000ee", "3:fg #0000ee"});
    row("a bad colour changes nothing", {"\x1b[31m\x1b[38;5;999ma\x1b[38;2;300;1;1mb\n"},
        {"ab"}, {"0:fg #cd0000", "1:fg #cd0000"});
    row("invalid UTF-8 and NUL inside a sequence stay visible",
        {QByteArray("\x1b[3\0" "1mx\x1b[\xff\n", 11)},
        {QString(QChar(0x2400)) + "x" + QChar(QChar::ReplacementCharacter)}, {"1:fg #cd0000"});
    row("off: the bytes as they come", {"\x1b[31mred\n"}, {"\x1b[31mred"}, {"4:plain"}, false);
}

void TestReceiveView::deviceColours()
{
    QFETCH(bool, on);
    QFETCH(QByteArrayList, reads);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, formats);

    QPlainTextEdit log;
    blackOnWhite(&log);
    ReceiveView view(&log);
    view.setDeviceColours(on);
    for (const QByteArray &read : reads) {
        view.receiveText(read);
    }
    view.showPending();
    QCOMPARE(blocks(*log.document()), expected);
    checkFormats(*log.document(), formats);
}

// Timestamps and messages keep the view's colours while the device's colour goes on from line
// to line; clearing keeps the colour in force, as a terminal does.
void TestReceiveView::colourBehindStampsAndMessages()
{
    QPlainTextEdit log;
    ReceiveView view(&log);
    view.setDeviceColours(true);
    view.setTimestamps(true);
    view.receiveText("\x1b[31mred\n");
    view.appendMessage(QStringLiteral("Send: x"));
    view.receiveText("still red\n");
    view.showPending();
    const QStringList shown = blocks(*log.document());
    QCOMPARE(shown.size(), 3);
    const int stamp = shown.at(0).indexOf(QStringLiteral("red"));
    QCOMPARE(stamp, 21);
    QCOMPARE(describe(*log.document(), 0), QStringLiteral("plain"));
    QCOMPARE(describe(*log.document(), stamp), QStringLiteral("fg #cd0000"));
    const int message = shown.at(0).size() + 1;
    QCOMPARE(describe(*log.document(), message + stamp), QStringLiteral("plain"));
    const int third = message + shown.at(1).size() + 1;
    QCOMPARE(describe(*log.document(), third), QStringLiteral("plain"));
    QCOMPARE(describe(*log.document(), third + stamp), QStringLiteral("fg #cd0000"));

    log.clear();
    view.receiveText("after\n");
    view.showPending();
    QCOMPARE(describe(*log.document(), stamp), QStringLiteral("fg #cd0000"));
}

namespace {
qint64 fakeNow = 0;
}

// Each step is "milliseconds:what", what being "open" or a message; the paragraphs show
// the stamps in front of the messages.
void TestReceiveView::stampFormats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("time of day") << int(StampFormat::TimeOfDay) << QStringList{"45:a"}
                                 << QStringList{"05.03 09.07.02.045 > a"};
    QTest::newRow("since the port opened")
        << int(StampFormat::SinceOpen) << QStringList{"0:a", "1000:open", "1003:b", "13345:c"}
        << QStringList{"   0.000 > a", "   0.003 > b", "  12.345 > c"};
    QTest::newRow("since the entry before")
        << int(StampFormat::Delta) << QStringList{"0:a", "4:b", "1004:c", "1004:d"}
        << QStringList{"  +0.000 > a", "  +0.004 > b", "  +1.000 > c", "  +0.000 > d"};
    // The later lines of a read came with its first: the deltas add up to the time passed.
    QTest::newRow("later lines of a read")
        << int(StampFormat::Delta) << QStringList{"0:a", "500:read:b\nc\nd\n", "700:read:e\n"}
        << QStringList{"  +0.000 > a", "  +0.500 > b", "  +0.000 > c", "  +0.000 > d",
                       "  +0.200 > e"};
    QTest::newRow("later lines of a read, since opened")
        << int(StampFormat::SinceOpen) << QStringList{"1500:read:b\nc\n"}
        << QStringList{"   1.500 > b", "   1.500 > c"};
}

void TestReceiveView::stampFormats()
{
    QFETCH(int, format);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);

    const qint64 start =
        QDateTime(QDate(2026, 3, 5), QTime(9, 7, 2)).toMSecsSinceEpoch();
    fakeNow = start;
    QPlainTextEdit log;
    ReceiveView view(&log);
    view.setClock([] { return fakeNow; });
    view.markOpened();
    view.setTimestamps(true);
    view.setStampFormat(StampFormat(format));
    for (const QString &step : steps) {
        fakeNow = start + step.section(QLatin1Char(':'), 0, 0).toLongLong();
        const QString what = step.section(QLatin1Char(':'), 1);
        if (what == QLatin1String("open")) {
            view.markOpened();
        } else if (what.startsWith(QLatin1String("read:"))) {
            view.receiveText(what.mid(5).replace(QLatin1String("\\n"), QLatin1String("\n")).toUtf8());
        } else {
            view.appendMessage(what);
        }
    }
    view.showPending();
    QCOMPARE(blocks(*log.document()), expected);
}

// A new colour before every character, foreground and background: the document's table of
// formats stays within the bound however many come, and colours still show.
void TestReceiveView::formatsStayBounded()
{
    QPlainTextEdit log;
    ReceiveView view(&log);
    view.setDeviceColours(true);
    QRandomGenerator random(7);
    for (int read = 0; read < 20; ++read) {
        QByteArray bytes;
        for (int i = 0; i < 500; ++i) {
            bytes += "\x1b[38;2;" + QByteArray::number(random.bounded(256)) + ';'
                + QByteArray::number(random.bounded(256)) + ';'
                + QByteArray::number(random.bounded(256)) + ";48;2;"
                + QByteArray::number(random.bounded(256)) + ";0;"
                + QByteArray::number(random.bounded(256)) + "mx";
        }
        view.receiveText(bytes + '\n');
        view.showPending();
    }
    QVERIFY2(log.document()->allFormats().size() <= FormatTable::maxFormats + 16,
             qPrintable(QString::number(log.document()->allFormats().size())));
    QCOMPARE(log.document()->blockCount(), 20);
    QVERIFY(describe(*log.document(), 9000).startsWith(QLatin1String("fg #")));
}

// Past the limit the oldest paragraphs go a slice a frame, beside those that came with it,
// and never more than the limit stay.
void TestReceiveView::scrollbackDropsInSlices()
{
    QPlainTextEdit log;
    ReceiveView view(&log);
    const int limit = 60000;
    view.setScrollback(limit);
    QSignalSpy dropped(&view, &ReceiveView::paragraphsDropped);
    int sent = 0;
    auto send = [&](int lines) {
        QByteArray bytes;
        for (int i = 0; i < lines; ++i, ++sent) {
            bytes += "line " + QByteArray::number(sent) + '\n';
        }
        view.receiveText(bytes);
        view.showPending();
    };
    send(limit);
    for (int frame = 0; frame < 10; ++frame) {
        send(100);
        QVERIFY(log.document()->blockCount() <= limit + 1); // and the message, once
    }
    QVERIFY(dropped.count() >= 2);
    int total = 0;
    for (const QList<QVariant> &drop : dropped) {
        QVERIFY2(drop.at(0).toInt() <= ReceiveView::dropSlice + 100,
                 qPrintable(drop.at(0).toString()));
        total += drop.at(0).toInt();
    }
    QCOMPARE(blocks(*log.document()).at(0), QStringLiteral("line %1").arg(total));
}

// Steps with device colours on: t a text read, p a frame, P pause, U go on, e a switch of
// mode; the paragraphs shown, and formats at characters ("position:format").
void TestReceiveView::interpreted_data()
{
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("formats");

    auto row = [](const char *name, const QByteArrayList &steps, const QStringList &expected,
                  const QStringList &formats = {}) {
        QTest::newRow(name) << steps << expected << formats;
    };
    const QByteArrayList countdown{"tautoboot:  3 ", "t\b\b\b 2 ", "t\b\b\b 1 ",
                                   "t\b\b\b 0 "};
    row("a countdown in one frame", countdown, {"autoboot:  0 "});
    QByteArrayList framed;
    for (const QByteArray &step : countdown) {
        framed << step << "p";
    }
    row("a countdown over frames", framed, {"autoboot:  0 "});
    row("line editing", {"thelo", "p", "t\b \b", "p", "tlo\n"}, {"hello"});
    row("backspace at the start of a line does nothing", {"tab\n\b\bc\n"}, {"ab", "c"});
    row("backspace keeps what it moved over", {"tabcd\b\b\nx\n"}, {"abcd", "x"});
    row("paused, then shown", {"tcount 9", "p", "P", "t\b8", "t\b7", "U"}, {"count 7"});
    row("overwritten text takes the colour in force",
        {"t\x1b[31mabc", "p", "t\b\b\x1b[32mXY\x1b[0mz\n"}, {"aXYz"},
        {"0:fg #cd0000", "1:fg #009b00", "2:fg #009b00", "3:plain"});
    row("a switch of mode forgets an open sequence", {"tab\x1b[3", "e", "tcd\n"},
        {"ab", "cd"});
}

void TestReceiveView::interpreted()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, formats);

    QPlainTextEdit log;
    blackOnWhite(&log);
    ReceiveView view(&log);
    view.setDeviceColours(true);
    for (const QByteArray &step : steps) {
        switch (step.at(0)) {
        case 't':
            view.receiveText(step.mid(1));
            break;
        case 'p':
            view.showPending();
            break;
        case 'P':
            view.setPaused(true);
            break;
        case 'U':
            view.setPaused(false);
            break;
        case 'e':
            view.endLine();
            break;
        }
    }
    QTRY_VERIFY(!view.framePending());
    QCOMPARE(blocks(*log.document()), expected);
    checkFormats(*log.document(), formats);
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    QVERIFY(view.writeText(&file));
    QCOMPARE(QString::fromUtf8(file.data()), expected.join(QLatin1Char('\n')));
}

namespace {

// What `hexdump -C -v` prints for the bytes, without its last line (the length).
QStringList hexdumpRows(const QByteArray &bytes)
{
    QProcess hexdump;
    hexdump.start(QStringLiteral("hexdump"), {QStringLiteral("-C"), QStringLiteral("-v")});
    hexdump.write(bytes);
    hexdump.closeWriteChannel();
    hexdump.waitForFinished();
    QStringList rows = QString::fromLatin1(hexdump.readAllStandardOutput())
                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    rows.removeLast();
    return rows;
}

} // namespace

// The dump of a table of byte strings, read in pieces of a given size with a frame between
// some of them, against what hexdump -C prints for the same bytes.
void TestReceiveView::hexDump_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("readSize");
    QTest::addColumn<bool>("frames");

    QByteArray all;
    for (int i = 0; i < 256; ++i) {
        all += char(i);
    }
    QByteArray random;
    QRandomGenerator generator(11);
    for (int i = 0; i < 1000; ++i) {
        random += char(generator.bounded(256));
    }
    QTest::newRow("one byte") << QByteArray("A") << 1 << false;
    QTest::newRow("a full row") << QByteArray("0123456789abcdef") << 16 << false;
    QTest::newRow("a row and one") << QByteArray("0123456789abcdefg") << 17 << false;
    QTest::newRow("every byte value at once") << all << 256 << false;
    QTest::newRow("every byte value a byte a frame") << all << 1 << true;
    QTest::newRow("random, reads of 7 with frames") << random << 7 << true;
    QTest::newRow("random, reads of 100") << random << 100 << false;
}

void TestReceiveView::hexDump()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, readSize);
    QFETCH(bool, frames);
    if (QStandardPaths::findExecutable(QStringLiteral("hexdump")).isEmpty()) {
        QSKIP("hexdump (bsdextrautils) is not installed");
    }

    QPlainTextEdit log;
    ReceiveView view(&log);
    view.setHexDump(true);
    for (int at = 0; at < bytes.size(); at += readSize) {
        view.receiveHex(bytes.mid(at, readSize));
        if (frames) {
            view.showPending();
        }
    }
    view.showPending();
    QCOMPARE(log.toPlainText().split(QLatin1Char('\n')), hexdumpRows(bytes));
}

namespace {
qint64 dumpNow = 0;
}

// With timestamps each row starts with the stamp of its first byte; after silence a row
// starts anew and the offset runs on; a message ends a row; selected bytes are those of the
// rows touched.
void TestReceiveView::hexDumpRows()
{
    QPlainTextEdit log;
    ReceiveView view(&log);
    view.setClock([] { return dumpNow; });
    dumpNow = 0;
    view.markOpened();
    view.setHexDump(true);
    view.setHexGap(50);
    view.setTimestamps(true);
    view.setStampFormat(StampFormat::SinceOpen);
    view.receiveHex("0123456789abcdefgh");
    dumpNow = 20;
    view.receiveHex("ij");
    view.showPending();
    dumpNow = 100;
    view.receiveHex("k");
    view.appendMessage(QStringLiteral("note"));
    view.receiveHex("l");
    view.showPending();
    QCOMPARE(log.toPlainText().split(QLatin1Char('\n')),
             QStringList({"   0.000 > 00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66"
                          "  |0123456789abcdef|",
                          "   0.000 > 00000010  67 68 69 6a                                    "
                          "   |ghij|",
                          "   0.100 > 00000014  6b                                             "
                          "   |k|",
                          "   0.100 > note",
                          "   0.100 > 00000015  6c                                             "
                          "   |l|"}));

    // "36 37  38" and "|9a" on the first row, and all of the second row's digits.
    QTextCursor cursor(log.document());
    const QTextBlock first = log.document()->firstBlock();
    cursor.setPosition(first.position() + first.text().indexOf(QLatin1String("36 37  38")));
    cursor.setPosition(cursor.position() + 9, QTextCursor::KeepAnchor);
    QCOMPARE(HexDump::selectedBytes(cursor, &ReceiveView::dumpStampLength), QByteArray("678"));
    cursor.setPosition(first.position() + first.text().indexOf(QLatin1String("9abcdef|")));
    cursor.setPosition(first.position() + first.text().indexOf(QChar::LineSeparator) + 41,
                       QTextCursor::KeepAnchor);
    QCOMPARE(HexDump::selectedBytes(cursor, &ReceiveView::dumpStampLength),
             QByteArray("9abcdefghij"));
}

// The Log levels rules: the colour each line gets, on a white background; a rule's colour
// wins over the device's, and a line that comes in pieces over frames is coloured whole.
void TestReceiveView::highlight_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QStringList>("colours"); // of each paragraph's first and last character

    const QString red = QStringLiteral("fg #d02020");
    const QString amber = QStringLiteral("fg #c37d00");
    const QString green = QStringLiteral("fg #20a040");
    const QString grey = QStringLiteral("fg #808080");
    const QString plain = QStringLiteral("plain");
    auto row = [](const char *name, const QByteArrayList &reads, const QStringList &colours) {
        QTest::newRow(name) << reads << colours;
    };
    row("error", {"E (1234) wifi: failed\n"}, {red});
    row("warning", {"W (1) x\n"}, {amber});
    row("info", {"I (1) boot: ok\n"}, {green});
    row("debug and verbose", {"D (1) a\nV (2) b\n"}, {grey, grey});
    row("letter not at the start", {"x E (1) y\n"}, {plain});
    row("bracketed levels", {"[00:00:01.000,000] <err> os: x\n<wrn> a\n<inf> b\n<dbg> c\n"},
        {red, amber, green, grey});
    row("words anywhere", {"boot: FATAL fault\nsome WARNING\nPANIC\nERRORS ok\n"},
        {red, amber, red, plain});
    row("the line's level comes before a word", {"I (5) no ERROR here\n"}, {green});
    row("a line over frames", {"E (12", "p", "34) fa", "p", "iled\nI (1) ok\n"},
        {red, green});
    row("the device's colour loses", {"\x1b[32mE (1) x\x1b[0m\n"}, {red});
    row("plain lines", {"hello\nworld\n"}, {plain, plain});
}

void TestReceiveView::highlight()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QStringList, colours);

    QPlainTextEdit log;
    blackOnWhite(&log);
    ReceiveView view(&log);
    view.setDeviceColours(true);
    view.setTimestamps(true);
    view.setHighlighter(Highlighter(Highlighter::logLevels()));
    QCOMPARE(Highlighter(Highlighter::logLevels()).size(), 10);
    for (const QByteArray &read : reads) {
        if (read == "p") {
            view.showPending();
        } else {
            view.receiveText(read);
        }
    }
    view.showPending();
    QStringList shown;
    for (QTextBlock block = log.document()->begin(); block.isValid(); block = block.next()) {
        if (block.length() <= 1) {
            continue;
        }
        const int stamp = ReceiveView::stampLength(block);
        QCOMPARE(stamp, 21);
        const QString first = describe(*log.document(), block.position() + stamp);
        QCOMPARE(describe(*log.document(), block.position() + block.length() - 2), first);
        QCOMPARE(describe(*log.document(), block.position()), QStringLiteral("plain"));
        shown << first;
    }
    QCOMPARE(shown, colours);
}

// An expression that is not valid is not used; one that backtracks without end gives up on a
// line once and is then off, and a line longer than the bound is not looked at.
void TestReceiveView::slowAndBadExpressions()
{
    QVERIFY(!Highlighter::problem(QStringLiteral("(unclosed")).isEmpty());
    QVERIFY(!Highlighter::problem(QStringLiteral("(*LIMIT_MATCH=99999999)a")).isEmpty());
    QVERIFY(Highlighter::problem(QStringLiteral("ok")).isEmpty());
    Highlighter rules({{QStringLiteral("(unclosed"), Qt::red, true, true},
                       {QStringLiteral("(a+)+$"), Qt::blue, true, true},
                       {QStringLiteral("a{3}b"), Qt::green, false, true}});
    QCOMPARE(rules.size(), 2);
    const QString slow = QString(40, QLatin1Char('a')) + QLatin1Char('!');
    QCOMPARE(rules.match(QStringRef(&slow)).rule, -1);
    QCOMPARE(rules.takeGivenUp(), 0);
    const QString line = QStringLiteral("aaab and aaaaab");
    const Highlighter::Match match = rules.match(QStringRef(&line));
    QCOMPARE(match.rule, 1);
    QCOMPARE(match.spans.size(), 2);
    QCOMPARE(match.spans.at(1).start, 11);
    const QString aaa = QStringLiteral("aaa");
    QCOMPARE(rules.match(QStringRef(&aaa)).rule, -1); // (a+)+$ is off
    const QString longLine = QString(Highlighter::maxLineLength, QLatin1Char('x')) + "aaab";
    QCOMPARE(rules.match(QStringRef(&longLine)).rule, -1);

    // Plain texts are looked for without an expression, with the same result.
    Highlighter texts({{QStringLiteral("^a\\.b"), Qt::red, false, true},
                       {QStringLiteral("b("), Qt::red, false, true},
                       {QStringLiteral("<x>"), Qt::red, false, true}});
    QCOMPARE(texts.size(), 2);
    const QString dotted = QStringLiteral("a.b <x> a.b <x>");
    const Highlighter::Match first = texts.match(QStringRef(&dotted));
    QCOMPARE(first.rule, 0);
    QCOMPARE(first.spans.size(), 1);
    const QString tagged = dotted.mid(1);
    const Highlighter::Match second = texts.match(QStringRef(&tagged));
    QCOMPARE(second.rule, 1);
    QCOMPARE(second.spans.size(), 2);
    QCOMPARE(second.spans.at(1).start, 11);

    // In the view: the line shows, the view says which rule gave up, and goes on.
    QPlainTextEdit log;
    ReceiveView view(&log);
    view.setHighlighter(Highlighter({{QStringLiteral("(a+)+$"), Qt::blue, true, true}}));
    view.receiveText(slow.toLatin1() + "\nnext\n");
    QTRY_VERIFY(blocks(*log.document()).last().contains(QLatin1String("(a+)+$")));
    QCOMPARE(blocks(*log.document()).mid(0, 2), QStringList({slow, "next"}));
}

// A filter typed into the bar hides the lines that do not hold its text, lines that come
// meanwhile are filtered as they come, Find sees only what shows, and clearing the text
// shows every line again in order.
void TestReceiveView::filter()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *log = new QPlainTextEdit(&window);
    ReceiveView view(log);
    auto *bar = new FilterBar(log, &window);
    auto *find = new FindBar(log, &window);
    view.setLineFilter(bar->filter());
    connect(&view, &ReceiveView::paragraphsDropped, bar->filter(),
            &LineFilter::paragraphsDropped);
    connect(bar, &FilterBar::filterChanged, find, &FindBar::recount);
    layout->addWidget(log);
    layout->addWidget(find);
    layout->addWidget(bar);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view.setTimestamps(true);
    QByteArray lines;
    QStringList all;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray line = (i % 3 == 0 ? "E (" : "I (") + QByteArray::number(i) + ") x";
        lines += line + '\n';
        all << QString::fromLatin1(line);
    }
    view.receiveText(lines);
    view.showPending();

    bar->start();
    auto *text = bar->findChild<QLineEdit *>(QStringLiteral("leFilter"));
    auto *count = bar->findChild<QLabel *>(QStringLiteral("lblFilterCount"));
    QTest::keyClicks(text, QStringLiteral("e ("));
    QTRY_COMPARE(count->text(), QStringLiteral("1,000 of 3,000 lines"));
    auto shown = [log] {
        QStringList texts;
        for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next()) {
            if (b.isVisible()) {
                texts << b.text().mid(ReceiveView::stampLength(b));
            }
        }
        return texts;
    };
    QCOMPARE(shown().size(), 1000);
    QVERIFY(shown().first().startsWith(QLatin1String("E (0)")));

    view.receiveText("E (new) y\nI (new) z\n");
    view.showPending();
    QTRY_COMPARE(count->text(), QStringLiteral("1,001 of 3,002 lines"));
    QCOMPARE(shown().last(), QStringLiteral("E (new) y"));

    // Hide mode, then Find among what shows.
    auto *mode = bar->findChild<QComboBox *>(QStringLiteral("cbFilterMode"));
    mode->setCurrentIndex(1);
    QTRY_COMPARE(count->text(), QStringLiteral("2,001 of 3,002 lines"));
    find->start();
    QTest::keyClicks(find->findChild<QLineEdit *>(QStringLiteral("leFind")),
                     QStringLiteral("(new)"));
    QTRY_COMPARE(find->matchCount(), 1);

    text->clear();
    QTest::keyClick(text, Qt::Key_Return);
    QTRY_COMPARE(shown().size(), 3002);
    QStringList expected = all;
    expected << "E (new) y" << "I (new) z";
    QCOMPARE(shown(), expected);
    QTRY_COMPARE(find->matchCount(), 2);

    // Qt fades a line edit's clear button with an animation that nothing owns; one still
    // running when the bars go outlives them and shows as a leak. A fade in ends at full
    // opacity, a fade out hides the button.
    for (auto *edit : window.findChildren<QLineEdit *>()) {
        for (auto *button : edit->findChildren<QToolButton *>()) {
            if (!button->property("opacity").isValid()) {
                continue;
            }
            if (edit->text().isEmpty()) {
                QTRY_VERIFY(!button->isVisible()
                            || button->property("opacity").toReal() == 0.0);
            } else {
                QTRY_VERIFY(button->property("opacity").toReal() == 1.0);
            }
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(TestReceiveView)
#include "tst_receiveview.moc"
