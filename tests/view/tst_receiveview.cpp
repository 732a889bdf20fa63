#include "receiveview.h"

#include <QBuffer>
#include <QDateTime>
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
    void deviceColours_data();
    void deviceColours();
    void colourBehindStampsAndMessages();
    void stampFormats_data();
    void stampFormats();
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
        {"0:fg #ff0000", "1:fg #ff0000 bg #010203", "2:plain"});
    row("bright and background", {"\x1b[94;41mx\x1b[0m\n"}, {"x"}, {"0:fg #5c5cff bg #cd0000"});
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
    QPalette palette = log.palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    log.setPalette(palette);
    ReceiveView view(&log);
    view.setDeviceColours(on);
    for (const QByteArray &read : reads) {
        view.receiveText(read);
    }
    view.showPending();
    QCOMPARE(blocks(*log.document()), expected);
    for (const QString &check : formats) {
        const int colon = check.indexOf(QLatin1Char(':'));
        QCOMPARE(describe(*log.document(), check.left(colon).toInt()), check.mid(colon + 1));
    }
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
        } else {
            view.appendMessage(what);
        }
    }
    QCOMPARE(blocks(*log.document()), expected);
}

QTEST_MAIN(TestReceiveView)
#include "tst_receiveview.moc"
