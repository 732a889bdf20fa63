/*
 * Turns a row of controls into settings for a LineFilter on the view's document. Text, check box
 * and mode box all lead to apply(), which passes their state to the filter and emits
 * filterChanged; typed text gets there through a short timer. Counts come back through
 * showCount(), called when the filter's count or the document's number of paragraphs changes. Both
 * methods return at once while the bar is hidden, so start() shows the bar before it applies, and
 * hideBar() resets the filter directly.
 */
#include "filterbar.h"

#include "keytip.h"
#include "linefilter.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

// The view must not be null, and its document is taken here once: the filter and the count stay
// tied to that document, not to one set on the view later.
FilterBar::FilterBar(QPlainTextEdit *view, QWidget *parent)
    : QWidget(parent)
    , view(view)
    , lineFilter(new LineFilter(view->document(), this))
    , leFilter(new QLineEdit(this))
    , cbFilterRegex(new QCheckBox(tr("Regular expression"), this))
    , cbFilterMode(new QComboBox(this))
    , lblFilterCount(new QLabel(this))
    , typingTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("filterBar"));
    leFilter->setObjectName(QStringLiteral("leFilter"));
    leFilter->setPlaceholderText(tr("Filter the lines of the view"));
    leFilter->setClearButtonEnabled(true);
    leFilter->setToolTip(tr("Show only the lines that hold this text (upper and lower case "
                            "alike), or hide them; lines that arrive are filtered as they "
                            "come. Save View As and Log to File keep every line"));
    // Lets eventFilter() see Escape and Enter before the line edit handles them.
    leFilter->installEventFilter(this);
    cbFilterRegex->setObjectName(QStringLiteral("cbFilterRegex"));
    cbFilterRegex->setToolTip(tr("Take the text as a regular expression ((?i) ignores case); "
                                 "lines longer than 1,000 characters do not match it"));
    cbFilterMode->setObjectName(QStringLiteral("cbFilterMode"));
    // The mode travels as item data, so apply() depends neither on the order of the items nor on
    // their translated text. The first item added changes the current index, which calls nothing
    // yet because the signal is connected further down.
    cbFilterMode->addItem(tr("Show matching lines"), LineFilter::ShowMatching);
    cbFilterMode->addItem(tr("Hide matching lines"), LineFilter::HideMatching);
    lblFilterCount->setObjectName(QStringLiteral("lblFilterCount"));
    auto *pbFilterClose = new QToolButton(this);
    pbFilterClose->setObjectName(QStringLiteral("pbFilterClose"));
    pbFilterClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    pbFilterClose->setAutoRaise(true);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(tr("Filter:"), this));
    layout->addWidget(leFilter, 1);
    layout->addWidget(cbFilterRegex);
    layout->addWidget(cbFilterMode);
    layout->addWidget(lblFilterCount);
    layout->addWidget(pbFilterClose);
    leFilter->setMinimumWidth(20 * leFilter->fontMetrics().averageCharWidth());

    auto *escape = new QAction(tr("Close Filter Bar"), this);
    escape->setShortcuts(QKeySequence::Cancel);
    // Escape closes the bar only while the focus is in it or in one of its children; elsewhere in
    // the window the key keeps its other uses.
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(escape);
    keepKeyInToolTip(escape, tr("Close the filter bar and show every line%1"),
                     [pbFilterClose](const QString &tip) { pbFilterClose->setToolTip(tip); });

    // Typing a word filters a million lines once, not once for each of its letters.
    typingTimer->setSingleShot(true);
    // Starting a running timer begins its wait again: letters typed at 0, 100 and 200 ms give one
    // timeout, at 350 ms.
    typingTimer->setInterval(150);
    connect(leFilter, &QLineEdit::textChanged, typingTimer, qOverload<>(&QTimer::start));
    connect(typingTimer, &QTimer::timeout, this, &FilterBar::apply);
    connect(cbFilterRegex, &QAbstractButton::toggled, this, &FilterBar::apply);
    connect(cbFilterMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &FilterBar::apply);
    connect(pbFilterClose, &QAbstractButton::clicked, this, &FilterBar::hideBar);
    connect(escape, &QAction::triggered, this, &FilterBar::hideBar);
    connect(lineFilter, &LineFilter::countChanged, this, &FilterBar::showCount);
    // Arriving lines change the total even when the number of hidden ones stays the same.
    connect(view->document(), &QTextDocument::blockCountChanged, this, &FilterBar::showCount);

    // Hidden explicitly, or the bar would appear together with its parent.
    hide();
}

void FilterBar::start()
{
    show();
    // The text of the last use is still there: it is applied again below, and selected so that
    // typing replaces it.
    leFilter->selectAll();
    leFilter->setFocus(Qt::ShortcutFocusReason);
    apply();
}

void FilterBar::hideBar()
{
    typingTimer->stop();
    hide();
    // Not through apply(), which does nothing once the bar is hidden. The field keeps its text for
    // the next start().
    lineFilter->setFilter(QString(), false, LineFilter::ShowMatching);
    emit filterChanged();
    emit hidden();
}

bool FilterBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == leFilter && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Returning true ends the key press here, so neither the line edit nor a parent acts on it
        // as well.
        if (key->matches(QKeySequence::Cancel)) {
            hideBar();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            apply(); // at once, without waiting for the typing to pause
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FilterBar::apply()
{
    // Enter or a toggled control may come while the timer runs; its timeout would only filter by
    // the same text again.
    typingTimer->stop();
    if (isHidden()) {
        return;
    }
    lineFilter->setFilter(leFilter->text(), cbFilterRegex->isChecked(),
                          LineFilter::Mode(cbFilterMode->currentData().toInt()));
    // Asked after setFilter(), so the colour fits the text just passed on. The empty style sheet
    // takes the red away once the problem is gone.
    leFilter->setStyleSheet(lineFilter->problem().isEmpty()
                                ? QString()
                                : QStringLiteral("QLineEdit { color: #cc0000; }"));
    emit filterChanged();
}

void FilterBar::showCount()
{
    if (isHidden()) {
        return;
    }
    // A problem goes before the count, and without an active filter the label stays empty.
    if (!lineFilter->problem().isEmpty()) {
        lblFilterCount->setText(lineFilter->problem());
        return;
    }
    if (!lineFilter->isActive()) {
        lblFilterCount->clear();
        return;
    }
    const int total = view->document()->blockCount();
    const QLocale locale;
    // With 1,200 paragraphs and 1,150 of them hidden this reads "50 of 1,200 lines" in an English
    // locale, with an ellipsis while the filter is still working.
    lblFilterCount->setText(tr("%1 of %2 lines%3")
                                .arg(locale.toString(total - lineFilter->hiddenCount()),
                                     locale.toString(total),
                                     lineFilter->working() ? QStringLiteral("…") : QString()));
}
