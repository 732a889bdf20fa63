#include "receiveview.h"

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
            insertFormat = QTextCharFormat();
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
    appendParagraphs({text}, false);
    if (!holding) {
        insertPending(sliceCharacters);
    }
    lineOpen = false;
}

void ReceiveView::receiveText(const QByteArray &chunk)
{
    heldReceived += holding ? chunk.size() : 0;
    showText(chunk, true);
}

void ReceiveView::finishText(const QByteArray &chunk)
{
    heldReceived += holding ? chunk.size() : 0;
    showText(chunk, false);
}

void ReceiveView::receiveHex(const QByteArray &chunk)
{
    heldReceived += holding ? chunk.size() : 0;
    // Bytes that text mode held back for an unfinished character belong to this read.
    const QByteArray bytes = heldBytes + chunk;
    heldBytes.clear();
    appendParagraphs({QString::fromLatin1(bytes.toHex())}, false);
    lineOpen = false;
}

void ReceiveView::endLine()
{
    lineOpen = false;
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
        textFormat = colours.format(palette.color(QPalette::Text), palette.color(QPalette::Base));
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
    const TextChunk text =
        splitTextChunk(heldBytes.isEmpty() ? bytes : heldBytes + bytes, holdIncomplete, ending);
    heldBytes = text.held;
    // A serial port hands over a few bytes per read, so lines arrive in pieces: a line that
    // is still open goes on in its paragraph. Clearing the view empties the document and
    // ends the line.
    const bool continues =
        lineOpen && (sameRead || continuesOpenLine(openLineLength)) && !viewEmpty();
    appendParagraphs(text.pieces, continues, true);
    lineOpen = text.lineOpen;
    openLineLength = lastParagraphLength();
}

// The pieces become the paragraphs that appendPlainText would make of each, behind one
// timestamp; with `continues`, the first piece goes on in the last paragraph. Received
// pieces take the device's colours, the timestamps and messages the view's own.
void ReceiveView::appendParagraphs(const QStringList &pieces, bool continues, bool received)
{
    const QString stamp = stamped ? timestamp() : QString();
    const int start = pendingText.size();
    // Like appendPlainText, a piece starts a paragraph only after something: appended to an
    // empty view, an empty piece leaves it empty.
    const bool empty = viewEmpty();
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0 || !continues) {
            if (!empty || pendingText.size() > start) {
                // Not a line feed: one after a piece's own carriage return would join the two.
                pendingText += QChar::ParagraphSeparator;
            }
            if (!stamp.isEmpty()) {
                markFormat(QTextCharFormat());
                pendingText += stamp;
            }
        }
        markFormat(received ? textFormat : QTextCharFormat());
        pendingText += pieces.at(i);
    }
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
    if (text.isEmpty()) {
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
    if (device->write(log->toPlainText().toUtf8()) < 0) {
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

// Removing the first paragraph at every append costs more than all the rest of the way to
// the screen: the oldest go once the limit is passed, a tenth of it at a time. Returns the
// lines of the view that went with them.
int ReceiveView::dropOldest()
{
    QTextDocument *document = log->document();
    if (scrollbackLimit == 0 || document->blockCount() <= scrollbackLimit) {
        return 0;
    }
    const int dropped = document->blockCount() - (scrollbackLimit - scrollbackLimit / 10);
    const QTextBlock firstKept = document->findBlockByNumber(dropped);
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
        return (stampStyle == StampFormat::Delta ? QLatin1Char('+') + seconds : seconds)
                   .rightJustified(8)
            + QLatin1String(" > ");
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
