#include "findbar.h"

#include "keytip.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <limits>

namespace {

// A frame is 16 ms; the rest of it is left for the arriving text and painting.
constexpr qint64 stepNanoseconds = 4 * 1000 * 1000;

int countIn(const QString &text, const QString &needle, Qt::CaseSensitivity cs)
{
    int found = 0;
    if (text.size() < needle.size()) {
        return 0;
    }
    for (int at = text.indexOf(needle, 0, cs); at >= 0;
         at = text.indexOf(needle, at + needle.size(), cs)) {
        ++found;
    }
    return found;
}

} // namespace

FindBar::FindBar(QPlainTextEdit *view, QWidget *parent)
    : QWidget(parent)
    , view(view)
    , leFind(new QLineEdit(this))
    , pbFindPrevious(new QToolButton(this))
    , pbFindNext(new QToolButton(this))
    , cbFindCase(new QCheckBox(tr("Match case"), this))
    , lblFindCount(new QLabel(this))
    , stepTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("findBar"));
    leFind->setObjectName(QStringLiteral("leFind"));
    leFind->setPlaceholderText(tr("Find in the view"));
    leFind->setClearButtonEnabled(true);
    leFind->setToolTip(tr("Text to find, taken literally; Enter finds the next match, "
                          "Shift+Enter the previous one"));
    leFind->installEventFilter(this);
    // A line edit keeps 32,767 characters unless told otherwise, and the search for a longer
    // text pasted into it looked for its start only and found false matches.
    leFind->setMaxLength(std::numeric_limits<int>::max());
    pbFindPrevious->setObjectName(QStringLiteral("pbFindPrevious"));
    pbFindPrevious->setArrowType(Qt::UpArrow);
    pbFindNext->setObjectName(QStringLiteral("pbFindNext"));
    pbFindNext->setArrowType(Qt::DownArrow);
    cbFindCase->setObjectName(QStringLiteral("cbFindCase"));
    cbFindCase->setToolTip(tr("Tell upper from lower case"));
    lblFindCount->setObjectName(QStringLiteral("lblFindCount"));
    auto *pbFindClose = new QToolButton(this);
    pbFindClose->setObjectName(QStringLiteral("pbFindClose"));
    pbFindClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    pbFindClose->setAutoRaise(true);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(tr("Find:"), this));
    layout->addWidget(leFind, 1);
    layout->addWidget(pbFindPrevious);
    layout->addWidget(pbFindNext);
    layout->addWidget(cbFindCase);
    layout->addWidget(lblFindCount);
    layout->addWidget(pbFindClose);
    // The field takes what the bar has left, and never less than a few words: beside the view
    // and the dock the other controls of the bar had squeezed it to six characters.
    leFind->setMinimumWidth(20 * leFind->fontMetrics().averageCharWidth());

    stepTimer->setSingleShot(true);
    stepTimer->setInterval(0);

    // Actions of the bar, so their keys work only while it shows: F3 from the view as well.
    // Named, so that the macro editor can say which of them a macro's key is.
    auto *next = new QAction(tr("Find Next"), this);
    next->setShortcuts(QKeySequence::FindNext);
    auto *previous = new QAction(tr("Find Previous"), this);
    previous->setShortcuts(QKeySequence::FindPrevious);
    auto *escape = new QAction(tr("Close Find Bar"), this);
    escape->setShortcuts(QKeySequence::Cancel);
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addActions({next, previous, escape});
    keepKeyInToolTip(next, tr("Find the next match%1"),
                     [this](const QString &tip) { pbFindNext->setToolTip(tip); });
    keepKeyInToolTip(previous, tr("Find the previous match%1"),
                     [this](const QString &tip) { pbFindPrevious->setToolTip(tip); });
    keepKeyInToolTip(escape, tr("Close the find bar%1"),
                     [pbFindClose](const QString &tip) { pbFindClose->setToolTip(tip); });

    connect(leFind, &QLineEdit::textChanged, this, &FindBar::textEdited);
    connect(cbFindCase, &QAbstractButton::toggled, this, &FindBar::textEdited);
    connect(pbFindNext, &QAbstractButton::clicked, this, &FindBar::findNext);
    connect(pbFindPrevious, &QAbstractButton::clicked, this, &FindBar::findPrevious);
    connect(pbFindClose, &QAbstractButton::clicked, this, &FindBar::hideBar);
    connect(next, &QAction::triggered, this, &FindBar::findNext);
    connect(previous, &QAction::triggered, this, &FindBar::findPrevious);
    connect(escape, &QAction::triggered, this, &FindBar::hideBar);
    connect(stepTimer, &QTimer::timeout, this, &FindBar::step);
    connect(view->document(), &QTextDocument::contentsChange, this, &FindBar::documentChanged);

    hide();
}

int FindBar::matchCount() const
{
    return count.done ? count.before + lastMatches : -1;
}

void FindBar::start()
{
    const QString selected = view->textCursor().selectedText();
    show();
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) {
        leFind->setText(selected); // the selection is the first match: no search needed
        seek.active = false;
    }
    leFind->selectAll();
    leFind->setFocus(Qt::ShortcutFocusReason);
    restartCount();
}

void FindBar::findNext()
{
    restart(view->textCursor().selectionEnd(), true);
}

void FindBar::findPrevious()
{
    restart(view->textCursor().selectionStart(), false);
}

void FindBar::hideBar()
{
    stepTimer->stop();
    seek.active = false;
    count.done = true;
    hide();
    emit hidden();
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == leFind && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Cancel)) {
            hideBar();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier) {
                findPrevious();
            } else {
                findNext();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Typing goes on from the match shown, so a longer text keeps the place while it still fits.
void FindBar::textEdited()
{
    if (isHidden()) {
        return;
    }
    restart(view->textCursor().selectionStart(), true);
    restartCount();
}

void FindBar::restart(int from, bool forward)
{
    if (leFind->text().isEmpty()) {
        seek.active = false;
        return;
    }
    if (isHidden()) {
        show();
    }
    seek.active = true;
    seek.forward = forward;
    seek.block = view->document()->findBlock(from);
    seek.offset = from - seek.block.position();
    seek.visited = 0;
    step();
}

void FindBar::restartCount()
{
    count.done = leFind->text().isEmpty();
    count.block = view->document()->firstBlock();
    count.start = 0;
    count.before = 0;
    lastMatches = 0;
    step();
}

void FindBar::recount()
{
    if (isHidden() || leFind->text().isEmpty()) {
        return;
    }
    if (seek.active) {
        restart(view->textCursor().selectionStart(), seek.forward);
    }
    restartCount();
}

void FindBar::documentChanged(int position, int removed, int)
{
    if (isHidden() || leFind->text().isEmpty()) {
        return;
    }
    // Paragraphs went (cleared, or the oldest dropped): the places kept may be gone with them.
    // The end of the last paragraph that the view takes back and writes again changes only
    // what is counted from there.
    const bool atEnd = position > 0 && position >= count.start;
    if (removed > 0 && !atEnd) {
        if (seek.active) {
            restart(view->textCursor().selectionStart(), seek.forward);
        }
        restartCount();
        return;
    }
    // Text came at the end: the last paragraph counted may have grown and more may follow it.
    if (count.done) {
        count.done = false;
        stepTimer->start();
        showCount();
    }
}

void FindBar::step()
{
    QElapsedTimer clock;
    clock.start();
    if (seek.active) {
        seekStep(stepNanoseconds);
    }
    if (!count.done) {
        countStep(qMax<qint64>(0, stepNanoseconds - clock.nsecsElapsed()));
    }
    if (seek.active || !count.done) {
        stepTimer->start();
    } else {
        stepTimer->stop();
    }
    showCount();
}

bool FindBar::seekStep(qint64 budget)
{
    QElapsedTimer clock;
    clock.start();
    const QTextDocument *document = view->document();
    const QString needle = leFind->text();
    const Qt::CaseSensitivity cs = cbFindCase->isChecked() ? Qt::CaseSensitive
                                                           : Qt::CaseInsensitive;
    // Every paragraph once, and the first again for the matches before the start.
    while (seek.visited <= document->blockCount()) {
        if (!seek.block.isValid()) {
            seek.block = seek.forward ? document->firstBlock() : document->lastBlock();
            seek.offset = -1;
        }
        // Only what the view shows: a filter hides paragraphs.
        const QString text = seek.block.isVisible() ? seek.block.text() : QString();
        int found = -1;
        if (text.size() >= needle.size()) {
            if (seek.forward) {
                found = text.indexOf(needle, qMax(0, seek.offset), cs);
            } else if (seek.offset != 0) {
                // A match must start before the offset; -1 leaves the whole paragraph.
                found = text.lastIndexOf(needle, seek.offset < 0 ? -1 : seek.offset - 1, cs);
            }
        }
        if (found >= 0) {
            seek.active = false;
            showMatch(seek.block.position() + found);
            return true;
        }
        ++seek.visited;
        seek.block = seek.forward ? seek.block.next() : seek.block.previous();
        seek.offset = -1;
        if (clock.nsecsElapsed() > budget) {
            return false;
        }
    }
    seek.active = false; // no match anywhere; the count says so
    return true;
}

bool FindBar::countStep(qint64 budget)
{
    QElapsedTimer clock;
    clock.start();
    const QString needle = leFind->text();
    const Qt::CaseSensitivity cs = cbFindCase->isChecked() ? Qt::CaseSensitive
                                                           : Qt::CaseInsensitive;
    if (!count.block.isValid()) {
        count.block = view->document()->firstBlock();
        count.start = 0;
        count.before = 0;
    }
    for (;;) {
        const int found =
            count.block.isVisible() ? countIn(count.block.text(), needle, cs) : 0;
        const QTextBlock next = count.block.next();
        if (!next.isValid()) {
            // The last paragraph may still grow: it is counted again when text comes.
            lastMatches = found;
            count.done = true;
            return true;
        }
        count.before += found;
        count.block = next;
        count.start = next.position();
        if (clock.nsecsElapsed() > budget) {
            return false;
        }
    }
}

void FindBar::showMatch(int position)
{
    QTextCursor cursor(view->document());
    cursor.setPosition(position);
    cursor.setPosition(position + leFind->text().size(), QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    view->ensureCursorVisible();
}

void FindBar::showCount()
{
    if (leFind->text().isEmpty()) {
        lblFindCount->clear();
        return;
    }
    if (!count.done) {
        lblFindCount->setText(tr("%1 matches…").arg(QLocale().toString(count.before)));
        return;
    }
    const int found = count.before + lastMatches;
    lblFindCount->setText(found == 0   ? tr("No matches")
                          : found == 1 ? tr("1 match")
                                       : tr("%1 matches").arg(QLocale().toString(found)));
}
