#include "receiveview.h"

#include "hexdump.h"
#include "linefilter.h"
#include "textchunk.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QIODevice>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// What goes into the document in one frame at most, so that what came during a long pause
// shows over some frames instead of stopping the window.
constexpr int sliceCharacters = 256 * 1024;

// The characters at which QTextCursor::insertText starts a new paragraph ("\r\n" makes one).
bool breaksParagraph(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x20) {
        return u == '\n' || u == '\r';
    }
    return u == 0x2029 || u == 0xfdd0 || u == 0xfdd1;
}

// A paragraph once laid out keeps its lines, and while its glyph cache is on its shaped
// glyphs too, which take more memory than its text. Setting the text of a document's layout
// changes nothing of the text, which the layout takes from its paragraph, but lets all of
// that go; the view lays the paragraph out again when it needs it.
void releaseLayout(const QTextBlock &block)
{
    QTextLayout *layout = block.layout();
    layout->setCacheEnabled(false);
    layout->setText(QString());
}

// Text that waits for the view as toPlainText() will give it once it is in the document:
// every paragraph break a line feed, CR LF one break, a no-break space a space.
QString plainText(const QString &pending)
{
    QString text;
    text.reserve(pending.size());
    for (int i = 0; i < pending.size(); ++i) {
        const QChar c = pending.at(i);
        if (breaksParagraph(c) || c == QChar::LineSeparator) {
            if (c == QLatin1Char('\r') && i + 1 < pending.size()
                && pending.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
            text += QLatin1Char('\n');
        } else {
            text += c == QChar::Nbsp ? QChar(QLatin1Char(' ')) : c;
        }
    }
    return text;
}

} // namespace

ReceiveView::ReceiveView(QPlainTextEdit *view, QObject *parent)
    : QObject(parent)
    , log(view)
    , repaintTimer(new QTimer(this))
    , clock(&QDateTime::currentMSecsSinceEpoch)
{
    openedAt = clock();
    // Nobody can edit the view, so nothing is to be undone; the history would grow with
    // every read.
    log->setUndoRedoEnabled(false);
    // Lines break where the view ends, as on a terminal. Looking for a word boundary first
    // looked at the rest of a word without one for every line it took: a device echoing
    // 400,000 digits froze the window for 25 s, against 0.7 s this way.
    log->setWordWrapMode(QTextOption::WrapAnywhere);
    // Clearing the view clears what came in for it but is not in the document yet.
    connect(log->document(), &QTextDocument::contentsChanged, this, [this] {
        if (log->document()->isEmpty()) {
            pendingText.clear();
            heldParts.clear();
            heldChars = 0;
            runs.clear();
            marks.clear();
            open = OpenParagraph();
            documentTail = 0;
            insertFormat = QTextCharFormat();
            // Clearing empties the document's table of formats too.
            formatTable.clear();
            textFormat = formatTable.bounded(textFormat);
            receivedBytes = 0;
            rowBytes.clear();
        }
    });
    // A resize, the dock or the find bar changes how many lines fit, and the scroll bar's
    // range with it: a view that showed the end goes on showing it.
    QScrollBar *bar = log->verticalScrollBar();
    connect(bar, &QAbstractSlider::valueChanged, this,
            [this, bar](int value) { atEnd = value >= bar->maximum(); });
    connect(bar, &QAbstractSlider::rangeChanged, this, [this, bar](int, int maximum) {
        if (atEnd && bar->value() != maximum) {
            bar->setValue(maximum);
        }
    });
    repaintTimer->setObjectName(QStringLiteral("repaintTimer"));
    repaintTimer->setSingleShot(true);
    repaintTimer->setInterval(16);
    connect(repaintTimer, &QTimer::timeout, this, &ReceiveView::showFrame);
}

int ReceiveView::stampLength(const QTextBlock &block)
{
    const int state = block.userState();
    return state < 0 ? 0 : state & 0xff;
}

ReceiveView::Kind ReceiveView::kind(const QTextBlock &block)
{
    const int state = block.userState();
    return state < 0 ? Message : Kind(state >> 8);
}

int ReceiveView::dumpStampLength(int blockState)
{
    return blockState >= 0 && blockState >> 8 == Dump ? blockState & 0xff : -1;
}

bool ReceiveView::framePending() const
{
    return repaintTimer->isActive() || !pendingText.isEmpty() || !heldParts.isEmpty();
}

void ReceiveView::setTimestamps(bool on)
{
    stamped = on;
}

void ReceiveView::setStampFormat(StampFormat format)
{
    stampStyle = format;
    lastEntry = -1;
}

void ReceiveView::markOpened()
{
    openedAt = clock();
    receivedBytes = 0;
    rowBytes.clear();
}

void ReceiveView::setDeviceColours(bool on)
{
    interpret = on;
    parser.reset();
    colours.reset();
    textFormat = QTextCharFormat();
}

void ReceiveView::appendMessage(const QString &text)
{
    // Every paragraph break of the text that waits must be one of the document's; "\r\n"
    // is one break there, and two in a count of characters.
    QString message = text;
    message.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    appendParagraphs({message}, false, Message);
    if (!holding) {
        insertPending(sliceCharacters);
    }
    lineOpen = false;
}

void ReceiveView::receiveText(const QByteArray &chunk)
{
    heldReceived += holding ? chunk.size() : 0;
    receivedBytes += chunk.size();
    showText(chunk, true);
}

void ReceiveView::finishText(const QByteArray &chunk)
{
    heldReceived += holding ? chunk.size() : 0;
    receivedBytes += chunk.size();
    showText(chunk, false);
}

void ReceiveView::receiveHex(const QByteArray &chunk)
{
    heldReceived += holding ? chunk.size() : 0;
    // Bytes that text mode held back for an unfinished character belong to this read.
    const QByteArray bytes = heldBytes + chunk;
    const qint64 offset = receivedBytes - heldBytes.size();
    receivedBytes += chunk.size();
    heldBytes.clear();
    lineOpen = false;
    if (dumpLayout) {
        appendDump(bytes, offset);
    } else {
        appendParagraphs({QString::fromLatin1(bytes.toHex())}, false, Hex);
    }
}

void ReceiveView::endLine()
{
    lineOpen = false;
    // Text after a switch to hex and back is no continuation of a sequence that the text
    // before it left open: that text went missing.
    parser.reset();
    rowBytes.clear();
}

// Rows of 16 bytes; the row that the last read left short fills up first, unless the device
// was silent for longer than the gap.
void ReceiveView::appendDump(const QByteArray &bytes, qint64 offset)
{
    const qint64 now = clock();
    if (rowGap > 0 && lastByteAt >= 0 && now - lastByteAt >= rowGap) {
        rowBytes.clear();
    }
    lastByteAt = now;
    int at = 0;
    if (!rowBytes.isEmpty() && open.kind == Dump && open.start >= 0) {
        at = qMin(bytes.size(), HexDump::rowBytes - rowBytes.size());
        rowBytes += bytes.left(at);
        reopen(open.start);
        truncatePending(open.start);
        markFormat(QTextCharFormat());
        pendingText += HexDump::row(rowOffset, rowBytes);
    } else {
        rowBytes.clear();
    }
    // Rows of a read share paragraphs, a line each and up to 16 a paragraph: a paragraph a
    // row cost the document four times the time of the rows' text, and a paragraph of all of
    // a long read took long to lay out at the end of the view.
    const QString stamp = stamped && at < bytes.size() ? timestamp() : QString();
    for (int row = 0; at < bytes.size(); ++row) {
        const QString rowStamp = row == 0 ? stamp : (stamped ? laterStamp() : QString());
        if (row % 16 == 0) {
            startParagraph(Dump, rowStamp);
        } else {
            pendingText += QChar::LineSeparator;
            pendingText += rowStamp;
            open.start = streamEnd();
        }
        rowBytes = bytes.mid(at, HexDump::rowBytes);
        rowOffset = offset + at;
        markFormat(QTextCharFormat());
        pendingText += HexDump::row(rowOffset, rowBytes);
        at += rowBytes.size();
    }
    if (rowBytes.size() == HexDump::rowBytes) {
        rowBytes.clear();
    }
    holdParts();
}

void ReceiveView::showText(const QByteArray &chunk, bool holdIncomplete)
{
    if (!interpret) {
        showSegment(chunk, holdIncomplete, false);
        return;
    }
    // The text between two SGR sequences is shown in the format the first one set.
    const AnsiParser::Parsed parsed = parser.parse(chunk);
    int from = 0;
    bool shown = false;
    for (const AnsiParser::Sgr &sgr : parsed.sgrs) {
        if (sgr.offset > from) {
            showSegment(parsed.text.mid(from, sgr.offset - from), true, shown);
            shown = true;
        }
        colours.apply(sgr.params);
        const QPalette palette = log->palette();
        textFormat = formatTable.bounded(
            colours.format(palette.color(QPalette::Text), palette.color(QPalette::Base)));
        from = sgr.offset;
    }
    if (from < parsed.text.size() || (!shown && parsed.sgrs.isEmpty())
        || (!holdIncomplete && !heldBytes.isEmpty())) {
        showSegment(parsed.text.mid(from), holdIncomplete, shown);
    }
}

// `sameRead`: an earlier part of the same read was shown, and its line goes on whatever its
// length.
void ReceiveView::showSegment(const QByteArray &bytes, bool holdIncomplete, bool sameRead)
{
    const TextChunk text = splitTextChunk(heldBytes.isEmpty() ? bytes : heldBytes + bytes,
                                          holdIncomplete, ending, interpret);
    heldBytes = text.held;
    // A serial port hands over a few bytes per read, so lines arrive in pieces: a line that
    // is still open goes on in its paragraph. Clearing the view empties the document and
    // ends the line.
    const bool continues =
        lineOpen && (sameRead || continuesOpenLine(openLineLength)) && !viewEmpty();
    appendParagraphs(text.pieces, continues, Text);
    lineOpen = text.lineOpen;
    if (!lineOpen) {
        completeParagraph(); // its line end came: its colour is known now
    }
    openLineLength = lastParagraphLength();
}

// The pieces become the paragraphs that appendPlainText would make of each, behind one
// timestamp; with `continues`, the first piece goes on in the last paragraph. Received
// pieces take the device's colours, the timestamps and messages the view's own.
void ReceiveView::appendParagraphs(const QStringList &pieces, bool continues, Kind kind)
{
    const QString stamp = stamped ? timestamp() : QString();
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0 || !continues || open.start < 0 || open.kind != kind) {
            // Every line but the first of a read came in the same instant.
            startParagraph(kind, i == 0 || stamp.isEmpty() ? stamp : laterStamp());
        }
        markFormat(kind == Text ? textFormat : QTextCharFormat());
        if (kind == Text) {
            appendReceived(pieces.at(i));
        } else {
            appendContent(pieces.at(i));
        }
    }
    if (kind != Text) {
        open = OpenParagraph();
    }
    holdParts();
}

void ReceiveView::holdParts()
{
    if (pendingText.isEmpty()) {
        return;
    }
    if (holding) {
        // The part up to the last paragraph break goes aside; the open paragraph stays.
        const int cut = pendingText.size() >= sliceCharacters
            ? pendingText.lastIndexOf(QChar::ParagraphSeparator) : -1;
        if (cut > 0) {
            heldParts.append(pendingText.left(cut));
            heldChars += cut;
            pendingText = pendingText.mid(cut);
        }
        return;
    }
    // Through a pseudo-terminal data can come faster than the view takes it; a frame's worth
    // would then take long to insert and keep the window from reacting.
    if (pendingText.size() >= 65536) {
        insertPending(sliceCharacters);
    }
    scheduleFrame();
}

// Like appendPlainText, a paragraph starts only after something: in an empty view the first
// one takes the paragraph the view has.
void ReceiveView::startParagraph(Kind kind, const QString &stamp)
{
    completeParagraph();
    const int state = stamp.size() | kind << 8;
    if (viewEmpty()) {
        marks.push_back({streamEnd(), state, false});
    } else {
        // Not a line feed: one after a piece's own carriage return would join the two.
        pendingText += QChar::ParagraphSeparator;
        marks.push_back({streamEnd(), state, true});
    }
    if (!stamp.isEmpty()) {
        markFormat(QTextCharFormat());
        pendingText += stamp;
    }
    open = {kind, streamEnd(), 0};
    rowBytes.clear();
}

// Text of the open paragraph; a paragraph break inside it starts another paragraph of the
// same kind, without a timestamp.
void ReceiveView::appendContent(const QString &text)
{
    int from = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (breaksParagraph(text.at(i))) {
            pendingText.append(text.constData() + from, i - from);
            const Kind kind = open.kind;
            completeParagraph();
            pendingText += text.at(i);
            marks.push_back({streamEnd(), kind << 8, true});
            open = {kind, streamEnd(), 0};
            from = i + 1;
        }
    }
    pendingText.append(text.constData() + from, text.size() - from);
}

// With device colours, a backspace moves the place to write back over the open line, and
// what follows it writes over what is there, as on a terminal.
void ReceiveView::appendReceived(const QString &piece)
{
    if (!interpret || (open.back == 0 && !piece.contains(QLatin1Char('\b')))) {
        appendContent(piece);
        return;
    }
    for (int at = 0; at <= piece.size();) {
        int next = piece.indexOf(QLatin1Char('\b'), at);
        if (next < 0) {
            next = piece.size();
        }
        overwrite(piece.midRef(at, next - at));
        if (next < piece.size() && open.start >= 0 && open.back < streamEnd() - open.start) {
            ++open.back;
        }
        at = next + 1;
    }
}

void ReceiveView::overwrite(QStringRef text)
{
    while (open.back > 0 && !text.isEmpty()) {
        if (breaksParagraph(text.at(0))) {
            open.back = 0; // the rest of the line stays as it is
            break;
        }
        int length = 1;
        while (length < qMin(open.back, text.size()) && !breaksParagraph(text.at(length))) {
            ++length;
        }
        const qint64 at = streamEnd() - open.back;
        reopen(at);
        pendingText.replace(int(at - pendingStart()), length, text.constData(), length);
        setFormat(at, at + length, textFormat);
        open.back -= length;
        text = text.mid(length);
    }
    appendContent(text.toString());
}

// The open paragraph is complete: the highlight rules give its colour.
void ReceiveView::completeParagraph()
{
    if (open.start < 0 || open.kind != Text || highlighter.isEmpty()) {
        open.start = -1;
        return;
    }
    const qint64 start = open.start;
    open.start = -1;
    const qint64 end = streamEnd();
    if (end == start || end - start > Highlighter::maxLineLength) {
        return;
    }
    QString line;
    QStringRef subject;
    if (start < pendingStart()) {
        if (start < insertedChars - (log->document()->lastBlock().length() - 1)) {
            return;
        }
        line = log->document()->lastBlock().text().right(int(insertedChars - start))
            + QStringRef(&pendingText, 0, int(end - pendingStart()));
        subject = QStringRef(&line);
    } else {
        // Most lines are whole in the text that waits: no copy of them.
        subject = QStringRef(&pendingText, int(start - pendingStart()), int(end - start));
    }
    Highlighter::Match match = highlighter.match(subject);
    const int gaveUp = highlighter.takeGivenUp();
    if (gaveUp >= 0) {
        // Not through appendMessage: this runs while a paragraph is being put together.
        QTimer::singleShot(0, this, [this, pattern = highlighter.pattern(gaveUp)] {
            appendMessage(tr("Highlight rule %1 takes too long on a line and is not used "
                             "until it is edited (View > Highlight Rules)")
                              .arg(pattern));
        });
    }
    if (match.rule < 0) {
        return;
    }
    const QColor base = log->palette().color(QPalette::Base);
    if (base != highlightBackground || ruleFormats.size() != highlighter.size()) {
        highlightBackground = base;
        ruleFormats.clear();
        for (int i = 0; i < highlighter.size(); ++i) {
            QTextCharFormat format;
            format.setForeground(DeviceColours::readable(highlighter.colour(i), base));
            ruleFormats.append(formatTable.bounded(format));
        }
    }
    reopen(start);
    const QTextCharFormat &ruleFormat = ruleFormats.at(match.rule);
    auto byStart = [](const FormatRun &run, qint64 position) { return run.start < position; };
    for (const Highlighter::Span &span : qAsConst(match.spans)) {
        const qint64 from = start + span.start;
        const qint64 to = from + span.length;
        // The rule's colour over the device's: its attributes stay, its colours go.
        QVector<FormatRun> parts{{from, formatAt(from)}};
        for (auto run = std::lower_bound(runs.cbegin(), runs.cend(), from + 1, byStart);
             run != runs.cend() && run->start < to; ++run) {
            parts.append(*run);
        }
        for (FormatRun &part : parts) {
            if (part.format.properties().isEmpty()) {
                part.format = ruleFormat; // the device's plain text: most lines
                continue;
            }
            QTextCharFormat format = part.format;
            format.clearBackground();
            format.setForeground(ruleFormat.foreground());
            part.format = formatTable.bounded(format);
        }
        for (const FormatRun &part : qAsConst(parts)) {
            setFormat(part.start, to, part.format);
        }
    }
}

// Puts what the document shows from `from` on back into the text that waits, so that it can
// be changed there: it goes into the document again, in place of what is there, at the next
// frame. Only the open paragraph's text ever goes back.
void ReceiveView::reopen(qint64 from)
{
    if (from >= insertedChars) {
        return;
    }
    Q_ASSERT(heldParts.isEmpty());
    const QTextBlock last = log->document()->lastBlock();
    const int inBlock = last.length() - 1;
    const int length = int(qMin<qint64>(insertedChars - from, inBlock));
    from = insertedChars - length;
    const int blockFrom = inBlock - length;
    QString text;
    QVector<FormatRun> taken;
    for (QTextBlock::iterator it = last.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int start = fragment.position() - last.position();
        if (start + fragment.length() <= blockFrom) {
            continue;
        }
        const int skip = qMax(0, blockFrom - start);
        taken.append({from + start + skip - blockFrom, fragment.charFormat()});
        text += fragment.text().midRef(skip);
    }
    // The text that waited goes on in the format it had.
    if (runs.empty() || runs.front().start > insertedChars) {
        runs.push_front({insertedChars, insertFormat});
    }
    for (int i = taken.size() - 1; i >= 0; --i) {
        runs.push_front(taken.at(i));
    }
    pendingText.prepend(text);
    insertedChars = from;
    documentTail += length;
    scheduleFrame();
}

// Takes back what waits from `at` on.
void ReceiveView::truncatePending(qint64 at)
{
    pendingText.truncate(int(at - pendingStart()));
    while (!runs.empty() && runs.back().start > at) {
        runs.pop_back();
    }
    while (!marks.empty() && marks.back().at > at) {
        marks.pop_back();
    }
}

QTextCharFormat ReceiveView::formatAt(qint64 at) const
{
    auto after = std::upper_bound(runs.cbegin(), runs.cend(), at,
                                  [](qint64 position, const FormatRun &run) {
                                      return position < run.start;
                                  });
    return after == runs.cbegin() ? insertFormat : std::prev(after)->format;
}

// The text that waits from `from` to `to` takes `format`; what follows keeps its own.
void ReceiveView::setFormat(qint64 from, qint64 to, const QTextCharFormat &format)
{
    const QTextCharFormat after = formatAt(to);
    auto byStart = [](const FormatRun &run, qint64 position) { return run.start < position; };
    auto first = std::lower_bound(runs.begin(), runs.end(), from, byStart);
    auto last = std::lower_bound(first, runs.end(), to + 1, byStart);
    first = runs.erase(first, last);
    first = runs.insert(first, {from, format});
    if (to < streamEnd() || !(after == format)) {
        runs.insert(std::next(first), {to, after});
    }
}

// From the end of what waits on, text takes `format`.
void ReceiveView::markFormat(const QTextCharFormat &format)
{
    if (format == (runs.empty() ? insertFormat : runs.back().format)) {
        return;
    }
    const qint64 at = insertedChars + heldChars + pendingText.size();
    if (!runs.empty() && runs.back().start == at) {
        runs.back().format = format;
    } else {
        runs.push_back({at, format});
    }
}

void ReceiveView::scheduleFrame()
{
    // A flood brings a read or more a millisecond, and each edit of the document, the layout
    // and painting after it cost more than the read's own text: reads go into the document
    // together once a frame, and the scroll bar and the screen follow.
    QScrollBar *bar = log->verticalScrollBar();
    if (!repaintTimer->isActive()) {
        // Follow the end as appendPlainText does, so a user who scrolled back keeps the place.
        followEnd = atEnd || bar->value() >= bar->maximum();
        frameTop = bar->value();
        log->setUpdatesEnabled(false);
        repaintTimer->start();
    }
}

bool ReceiveView::viewEmpty() const
{
    return pendingText.isEmpty() && heldParts.isEmpty() && log->document()->isEmpty();
}

// Length of the paragraph at the end of the view, as the document will hold it once what
// waits is in.
int ReceiveView::lastParagraphLength() const
{
    for (int i = pendingText.size() - 1; i >= 0; --i) {
        if (breaksParagraph(pendingText.at(i))) {
            return pendingText.size() - i - 1;
        }
    }
    return log->document()->lastBlock().length() - 1 + pendingText.size();
}

// Inserts what waits, or with `most` the first held part or else what is pending when it is
// not longer than that.
void ReceiveView::insertPending(int most)
{
    if (most < 0) {
        // Part by part: joined, a long pause's text took as much memory again.
        while (!heldParts.isEmpty()) {
            heldChars -= heldParts.first().size();
            insertText(heldParts.takeFirst());
        }
        insertText(std::exchange(pendingText, QString()));
        return;
    }
    QString text;
    if (!heldParts.isEmpty()) {
        text = heldParts.takeFirst();
        heldChars -= text.size();
    } else if (pendingText.size() <= most) {
        text = std::exchange(pendingText, QString());
    } else {
        // Up to a paragraph break, and all of one paragraph that is longer than that.
        const int cut = pendingText.lastIndexOf(QChar::ParagraphSeparator, most);
        text = cut > 0 ? pendingText.left(cut) : std::exchange(pendingText, QString());
        pendingText.remove(0, qMax(cut, 0));
    }
    insertText(text);
}

void ReceiveView::insertText(const QString &text)
{
    if (text.isEmpty() && documentTail == 0) {
        return;
    }
    QTextDocument *document = log->document();
    // The layout would report every new paragraph to the view, which then sizes its scroll
    // bar each time; showPending reports them all at once.
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    const bool wasBlocked = layout->blockSignals(true);
    QTextCursor cursor(document);
    // Inside an edit block a cursor does not lay out the paragraph it moves to, to learn its
    // place on the screen: for a long hex paragraph that cost more than all the rest.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    if (documentTail > 0) {
        // Reopened: the text that waits brings it back, changed.
        cursor.setPosition(cursor.position() - documentTail, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        documentTail = 0;
    }
    const QTextBlock first = cursor.block();
    if (runs.empty() && !formatted) {
        cursor.insertText(text);
    } else {
        // Part by part in its format; a part without one of its own takes the one before.
        qint64 at = insertedChars;
        for (int done = 0; done < text.size();) {
            while (!runs.empty() && runs.front().start <= at) {
                insertFormat = runs.front().format;
                runs.pop_front();
                formatted = true;
            }
            const qint64 next = runs.empty() ? at + text.size() : runs.front().start;
            const int length = int(qMin<qint64>(text.size() - done, next - at));
            cursor.insertText(text.mid(done, length), insertFormat);
            done += length;
            at += length;
        }
    }
    insertedChars += text.size();
    QTextBlock block = first;
    while (!marks.empty() && marks.front().at <= insertedChars) {
        if (marks.front().afterBreak) {
            block = block.next();
        }
        block.setUserState(marks.front().state);
        marks.pop_front();
    }
    // Set inside the edit block, the layout counts the lines of hidden paragraphs as none
    // when the edit ends, with no pass of its own.
    if (lineFilter) {
        for (block = first; block.isValid(); block = block.next()) {
            lineFilter->apply(block);
        }
    }
    cursor.endEditBlock();
    layout->blockSignals(wasBlocked);
}

void ReceiveView::showPending()
{
    if (holding) {
        return;
    }
    if (repaintTimer->isActive() || !pendingText.isEmpty() || !heldParts.isEmpty()) {
        if (!repaintTimer->isActive()) {
            scheduleFrame();
        }
        repaintTimer->stop();
        insertPending();
        showFrame();
    }
}

void ReceiveView::setPaused(bool on)
{
    if (on == holding) {
        return;
    }
    holding = on;
    if (on) {
        heldReceived = 0;
        // The frame under way ends, with no more than a frame's worth: what was held before
        // and is still coming out of an earlier pause goes on waiting.
        if (repaintTimer->isActive()) {
            repaintTimer->stop();
            showFrame();
        }
    } else if (!pendingText.isEmpty() || !heldParts.isEmpty()) {
        scheduleFrame();
    }
}

bool ReceiveView::writeText(QIODevice *device) const
{
    QString shown = log->toPlainText();
    shown.chop(documentTail); // the text that waits brings it back
    if (device->write(shown.toUtf8()) < 0) {
        return false;
    }
    for (const QString &part : heldParts) {
        if (device->write(plainText(part).toUtf8()) < 0) {
            return false;
        }
    }
    return device->write(plainText(pendingText).toUtf8()) >= 0;
}

void ReceiveView::setLineEnding(LineEnding lineEnding)
{
    ending = lineEnding;
}

void ReceiveView::setScrollback(int paragraphs)
{
    if (paragraphs != scrollbackLimit) {
        limitTold = false;
    }
    scrollbackLimit = qMax(0, paragraphs);
    if (!holding && scrollbackLimit > 0 && log->document()->blockCount() > scrollbackLimit) {
        scheduleFrame();
    }
}

void ReceiveView::setHexDump(bool on)
{
    dumpLayout = on;
    rowBytes.clear();
}

void ReceiveView::setHexGap(int milliseconds)
{
    rowGap = qMax(0, milliseconds);
}

void ReceiveView::setHighlighter(const Highlighter &rules)
{
    highlighter = rules;
    ruleFormats.clear();
}

void ReceiveView::setLineFilter(LineFilter *filter)
{
    lineFilter = filter;
}

// Removing the first paragraph at every append costs more than all the rest of the way to
// the screen: once the limit is passed, the oldest go until a tenth of it is free, a slice
// a frame beside those that came with the frame. Returns the lines of the view that went
// with them.
int ReceiveView::dropOldest()
{
    QTextDocument *document = log->document();
    const int count = document->blockCount();
    if (scrollbackLimit == 0) {
        dropping = false;
        return 0;
    }
    dropping = dropping || count > scrollbackLimit;
    const int target = scrollbackLimit - scrollbackLimit / 10;
    if (!dropping || count <= target) {
        dropping = false;
        return 0;
    }
    const int dropped = qMin(count - target, qMax(count - scrollbackLimit, dropSlice));
    dropping = count - dropped > target;
    const QTextBlock firstKept = document->findBlockByNumber(dropped);
    int hidden = 0;
    if (lineFilter && lineFilter->hiddenCount() > 0) {
        for (QTextBlock block = document->firstBlock(); block != firstKept; block = block.next()) {
            hidden += block.isVisible() ? 0 : 1;
        }
    }
    const int lines = firstKept.firstLineNumber();
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    const bool wasBlocked = layout->blockSignals(true);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.setPosition(firstKept.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    layout->blockSignals(wasBlocked);
    for (BlockSpan *span : {&shownBlocks, &endBlocks}) {
        span->first = qMax(0, span->first - dropped);
        span->last -= dropped;
    }
    emit paragraphsDropped(dropped, hidden);
    return lines;
}

void ReceiveView::showFrame()
{
    insertPending(sliceCharacters);
    QTextDocument *document = log->document();
    QScrollBar *bar = log->verticalScrollBar();
    const bool follow = followEnd && bar->value() == frameTop;
    const int top = bar->value();
    const int paragraphs = document->blockCount();
    const int droppedLines = dropOldest();
    const int last = document->blockCount() - 1;
    const int linesShown = log->viewport()->height() / log->fontMetrics().lineSpacing() + 2;
    const BlockSpan end = {qMax(0, last - linesShown), last};
    // The paragraphs at the end are laid out now and painted right after: keeping the glyphs
    // of the layout spares painting shaping the same text again.
    for (QTextBlock block = document->findBlockByNumber(end.first); block.isValid();
         block = block.next()) {
        block.layout()->setCacheEnabled(true);
    }
    // The view sizes its scroll bar, laying out the paragraphs at the end, when the layout
    // reports a new size; insertPending held that back until now.
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    if (follow) {
        bar->setValue(bar->maximum());
    } else if (droppedLines > 0) {
        bar->setValue(qMax(0, top - droppedLines)); // the same text stays on the screen
    }

    // At a slow pace every paragraph is shown once. Paragraphs laid out at the last frame
    // that left the screen and the end let their layouts go. The scroll bar counts lines:
    // its value is the top line on the screen.
    const QTextBlock bottom = document->findBlockByLineNumber(bar->value() + linesShown);
    const BlockSpan shown = {document->findBlockByLineNumber(bar->value()).blockNumber(),
                             bottom.isValid() ? bottom.blockNumber() : last};
    for (const BlockSpan &before : {shownBlocks, endBlocks}) {
        QTextBlock block = document->findBlockByNumber(before.first);
        for (; block.isValid() && block.blockNumber() <= before.last; block = block.next()) {
            if (!shown.contains(block.blockNumber()) && !end.contains(block.blockNumber())) {
                releaseLayout(block);
            }
        }
    }
    shownBlocks = shown;
    endBlocks = end;
    log->setUpdatesEnabled(true);
    if (document->blockCount() < paragraphs && !limitTold) {
        limitTold = true;
        appendMessage(tr("Scrollback limit reached: the oldest lines are dropped "
                         "(View > Scrollback Limit)"));
    }
    // The rest of a long pause's text comes with the next frame, after this one is painted.
    if (!holding && (!pendingText.isEmpty() || !heldParts.isEmpty())) {
        QTimer::singleShot(0, this, [this] {
            if (!holding && !repaintTimer->isActive()) {
                scheduleFrame();
            }
        });
    }
}

// The stamp of a later line of the read that the last timestamp() was for.
QString ReceiveView::laterStamp()
{
    static const QString noTime =
        QStringLiteral("+0.000").rightJustified(8) + QLatin1String(" > ");
    return stampStyle == StampFormat::Delta ? noTime : stampText;
}

// Formatting the time costs more than a line of text; a flood brings many lines a millisecond.
QString ReceiveView::timestamp()
{
    const qint64 now = clock();
    if (stampStyle != StampFormat::TimeOfDay) {
        // Right-aligned in a fixed width, so that the columns line up.
        const qint64 since = stampStyle == StampFormat::SinceOpen
            ? now - openedAt
            : (lastEntry < 0 ? 0 : now - lastEntry);
        lastEntry = now;
        const QString seconds = QString::number(qMax<qint64>(0, since) / 1000.0, 'f', 3);
        stampText = (stampStyle == StampFormat::Delta ? QLatin1Char('+') + seconds : seconds)
                        .rightJustified(8)
            + QLatin1String(" > ");
        stampTime = -1;
        return stampText;
    }
    if (now != stampTime) {
        stampTime = now;
        // Local time looks at the time zone file on every call; the date and the seconds only
        // change once a second.
        const qint64 second = now / 1000;
        if (second != stampSecond) {
            stampSecond = second;
            stampPrefix = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(
                QStringLiteral("dd.MM hh.mm.ss."));
        }
        const int millis = int(now % 1000);
        stampText = stampPrefix;
        stampText += QChar('0' + millis / 100);
        stampText += QChar('0' + millis / 10 % 10);
        stampText += QChar('0' + millis % 10);
        stampText += QLatin1String(" > ");
    }
    return stampText;
}
