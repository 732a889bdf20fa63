/*
 * Hides the paragraphs of a text document that a filter does not let through. setFilter() stores
 * the filter and starts at the last paragraph; step() puts a slice through apply(), which asks
 * passes(), and restarts the timer until the first paragraph is done. `next` and `hidden` have to
 * follow text that is dropped or cleared meanwhile.
 */
#include "linefilter.h"

#include "highlighter.h"
#include "receiveview.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace {

// A frame is 16 ms; the rest of it is left for the arriving text and painting.
constexpr qint64 stepNanoseconds = 4 * 1000 * 1000;

} // namespace

LineFilter::LineFilter(QTextDocument *document, QObject *parent)
    : QObject(parent)
    , document(document)
    , stepTimer(new QTimer(this))
{
    stepTimer->setSingleShot(true);
    stepTimer->setInterval(0);
    connect(stepTimer, &QTimer::timeout, this, &LineFilter::step);
    connect(document, &QTextDocument::contentsChanged, this, [this] {
        // The member is named through `this` because the constructor's parameter hides it and is
        // not captured.
        if (this->document->isEmpty() && hidden > 0) {
            hidden = 0;
            next = -1;
            emit countChanged();
        }
    });
}

void LineFilter::setFilter(const QString &filterText, bool regularExpression, Mode filterMode)
{
    text = filterText;
    regular = regularExpression;
    mode = filterMode;
    error.clear();
    if (regular && !text.isEmpty()) {
        error = Highlighter::problem(text);
        expression = QRegularExpression(QStringLiteral("(*LIMIT_MATCH=%1)").arg(
                                            Highlighter::matchSteps)
                                        + text);
        expression.optimize();
    }
    // An unusable expression leaves the filter inactive, so passes() lets everything through and
    // the pass brings hidden paragraphs back.
    active = !text.isEmpty() && error.isEmpty();
    // With nothing hidden and nothing to hide, no paragraph changes.
    next = active || hidden > 0 ? document->blockCount() - 1 : -1;
    step();
}

// An expression looks at lines up to Highlighter::maxLineLength long; a longer one does not
// match it.
bool LineFilter::passes(const QTextBlock &block) const
{
    if (!active) {
        return true;
    }
    const QString line = block.text();
    const QStringRef content = line.midRef(ReceiveView::stampLength(block));
    bool matches = false;
    if (!regular) {
        matches = content.contains(text, Qt::CaseInsensitive);
    } else if (content.size() <= Highlighter::maxLineLength) {
        matches = expression.match(content).hasMatch();
    }
    // A line too long for the expression, or one that runs out of steps, counts as no match:
    // ShowMatching hides it, HideMatching shows it.
    return matches == (mode == ShowMatching);
}

void LineFilter::apply(QTextBlock &block)
{
    const bool visible = passes(block);
    // Counting only real changes lets a paragraph be applied again without being counted twice.
    if (visible != block.isVisible()) {
        hidden += visible ? -1 : 1;
        block.setVisible(visible);
    }
}

void LineFilter::paragraphsDropped(int count, int hiddenAmong)
{
    hidden -= hiddenAmong;
    if (next >= 0) {
        // Holds for paragraphs dropped from the start: with 100 gone, 500 becomes 400, while 50
        // becomes -50, which ends the pass.
        next -= count;
    }
    emit countChanged();
}

void LineFilter::step()
{
    QElapsedTimer clock;
    clock.start();
    QTextBlock block = document->findBlockByNumber(qMin(next, document->blockCount() - 1));
    if (next < 0 || !block.isValid()) {
        next = -1;
        emit countChanged();
        return;
    }
    const int end = block.position() + block.length();
    int from = end;
    // At least one paragraph is done before the clock is asked, so every step gets further.
    do {
        apply(block);
        from = block.position();
        block = block.previous();
    } while (block.isValid() && clock.nsecsElapsed() < stepNanoseconds);
    next = block.isValid() ? block.blockNumber() : -1;
    // The layout counts the lines of the paragraphs again, a hidden one as none.
    document->markContentsDirty(from, end - from - 1);
    if (next >= 0) {
        stepTimer->start();
    }
    emit countChanged();
}
