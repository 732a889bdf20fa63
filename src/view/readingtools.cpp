/*
 * Connects the reading actions to the receive view and carries their settings to and from the
 * store. Toggling highlighting or changing the rules hands the view a new highlighter, while the
 * hex settings go straight to the view. The constructor's connections must exist before restore
 * runs: it only checks the actions and relies on their toggled signals to reach the view.
 */
#include "readingtools.h"

#include "filterbar.h"
#include "highlightdialog.h"
#include "highlightmodel.h"
#include "linefilter.h"
#include "receiveview.h"

#include <QAction>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QSettings>

ReadingTools::ReadingTools(ReceiveView *view, HighlightModel *rules, const Actions &actions,
                           QWidget *barParent)
    : QObject(barParent)
    , view(view)
    , rules(rules)
    , actions(actions)
    , bar(new FilterBar(view->view(), barParent))
{
    // The view applies this filter to paragraphs inside the edit that inserts them.
    view->setLineFilter(bar->filter());
    connect(view, &ReceiveView::paragraphsDropped, bar->filter(),
            &LineFilter::paragraphsDropped);
    connect(actions.highlight, &QAction::toggled, this, &ReadingTools::applyRules);
    connect(rules, &HighlightModel::rulesChanged, this, &ReadingTools::applyRules);
    connect(actions.highlights, &QAction::triggered, this, &ReadingTools::editRules);
    connect(actions.filter, &QAction::triggered, bar, &FilterBar::start);
    connect(actions.hexDump, &QAction::toggled, view, &ReceiveView::setHexDump);
    connect(actions.hexGap, &QAction::triggered, this, &ReadingTools::chooseGap);
}

// The view matches a paragraph once, when it completes, so paragraphs already completed keep their
// colours.
void ReadingTools::applyRules()
{
    view->setHighlighter(actions.highlight->isChecked() ? Highlighter(rules->rules())
                                                        : Highlighter());
}

// The rules are the program's: every window takes them as they come out of the dialog.
void ReadingTools::editRules()
{
    HighlightDialog dialog(rules->rules(), view->view()->window());
    if (dialog.exec() == QDialog::Accepted) {
        rules->setRules(dialog.rules());
    }
}

// Silence is measured between reads: with 50, a read 50 ms after the last starts a new row, one
// after 49 ms fills up the short row.
void ReadingTools::chooseGap()
{
    bool ok = false;
    const int gap = QInputDialog::getInt(
        view->view()->window(), tr("Hex Row After Silence"),
        tr("In the hex dump, a byte that comes after this many milliseconds without one starts "
           "a new row (0: never):"),
        view->hexGap(), 0, 3600000, 10, &ok);
    if (ok) {
        view->setHexGap(gap);
    }
}

// A value that is no number or out of range leaves the default.
void ReadingTools::restore(const QSettings &store)
{
    actions.highlight->setChecked(store.value(QStringLiteral("highlight"), false).toBool());
    actions.hexDump->setChecked(store.value(QStringLiteral("hexdump"), false).toBool());
    bool ok = false;
    const int gap = store.value(QStringLiteral("hexgap")).toInt(&ok);
    // A missing key also gives 0, and setHexGap raises a negative value to 0.
    view->setHexGap(ok ? gap : 0);
}

void ReadingTools::save(QSettings *store) const
{
    store->setValue(QStringLiteral("highlight"), actions.highlight->isChecked());
    store->setValue(QStringLiteral("hexdump"), actions.hexDump->isChecked());
    store->setValue(QStringLiteral("hexgap"), view->hexGap());
}
