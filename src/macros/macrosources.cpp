#include "macrosources.h"

#include "macrosviewmodel.h"
#include "macrowidget.h"

#include <QAction>
#include <QSet>
#include <QShortcut>
#include <QSignalMapper>
#include <QTableView>
#include <QTimer>

namespace {

// Registers `sender` under `id`, without the destroyed() connection that setMapping() adds:
// the mapper answers each destroyed() with QObject::sender(), a walk over all its senders, so
// closing or clearing a table of many macros took time growing with the square of their
// number. Whoever deletes a source removes its mapping first.
void remap(QSignalMapper *mapper, QObject *sender, int id)
{
    if (sender) {
        mapper->setMapping(sender, id);
        QObject::disconnect(sender, &QObject::destroyed, mapper, nullptr);
    }
}

} // namespace

MacroSources::MacroSources(MacrosViewModel *model, QTableView *table,
                           QSignalMapper *triggerMapper, QSignalMapper *timerMapper,
                           QWidget *window)
    : QObject(window)
    , model(model)
    , table(table)
    , triggerMapper(triggerMapper)
    , timerMapper(timerMapper)
    , window(window)
{
}

// The shortcuts are the window's children and go with it. The mappers may be gone already:
// the timers' mappings stay, with no one left to use them.
MacroSources::~MacroSources() = default;

int MacroSources::repeating() const
{
    int count = 0;
    for (const auto &timer : repeatTimers) {
        count += timer && timer->isActive();
    }
    return count;
}

bool MacroSources::shownOn(int row) const
{
    return row >= 0 && row < int(repeatShown.size()) && repeatShown[row];
}

void MacroSources::setShownOn(int row, bool on)
{
    if (row >= 0 && row < int(repeatShown.size())) {
        repeatShown[row] = on;
    }
}

void MacroSources::updateShortcuts()
{
    renumber();
    // The objects are kept and given their row's key anew, because deleting one costs a walk
    // over every sender of the mapper: with many macros, making all of them afresh on every
    // change took seconds.
    const QList<Macro_t> &macros = model->macros;
    while (shortcuts.size() > macros.size()) {
        QShortcut *shortcut = shortcuts.takeLast();
        triggerMapper->removeMappings(shortcut);
        delete shortcut;
    }
    // Qt fires none of several shortcuts with the same key, and says nothing: a key given to
    // several macros is live only on the first of them, which it fires.
    QSet<QKeySequence> taken;
    for (int row = 0; row < macros.size(); ++row) {
        if (row == shortcuts.size()) {
            auto *shortcut = new QShortcut(window);
            connect(shortcut, &QShortcut::activated, triggerMapper,
                    qOverload<>(&QSignalMapper::map));
            remap(triggerMapper, shortcut, row);
            shortcuts.append(shortcut);
        }
        const QKeySequence &keys = macros.at(row).keys;
        const bool live = !taken.contains(keys);
        if (!keys.isEmpty()) {
            taken.insert(keys);
        }
        shortcuts.at(row)->setKey(live ? keys : QKeySequence());
    }
    takeActionKeys(taken);
}

QStringList MacroSources::actionsWithKeys(const QKeySequence &keys) const
{
    QStringList names;
    if (keys.isEmpty()) {
        return names;
    }
    const QList<QAction *> actions = window->findChildren<QAction *>();
    for (QAction *action : actions) {
        if (!actionKeys.value(action, action->shortcuts()).contains(keys)) {
            continue;
        }
        // As the menu reads: "Save View As…" is Save View As, "&Find" is Find.
        QString name = action->text();
        name.replace(QLatin1String("&&"), QStringLiteral("\x01"));
        name.remove(QLatin1Char('&'));
        name.replace(QStringLiteral("\x01"), QStringLiteral("&"));
        if (name.endsWith(QChar(0x2026))) {
            name.chop(1);
        } else if (name.endsWith(QLatin1String("..."))) {
            name.chop(3);
        }
        if (!name.trimmed().isEmpty()) {
            names.append(name.trimmed());
        }
    }
    return names;
}

// Qt fires neither of two shortcuts with the same key, and says nothing: a key that the user
// gave to a macro would silently stop working, so the action gives it up while a macro holds
// it (its menu then shows it without that key), and gets it back once no macro has it.
void MacroSources::takeActionKeys(const QSet<QKeySequence> &held)
{
    const QList<QAction *> actions = window->findChildren<QAction *>();
    for (QAction *action : actions) {
        const auto given = actionKeys.constFind(action);
        const QList<QKeySequence> own = given != actionKeys.cend() ? *given : action->shortcuts();
        QList<QKeySequence> left;
        for (const QKeySequence &keys : own) {
            if (!held.contains(keys)) {
                left.append(keys);
            }
        }
        if (left.size() != own.size()) {
            if (given == actionKeys.cend()) {
                actionKeys.insert(action, own);
                connect(action, &QObject::destroyed, this,
                        [this, action] { actionKeys.remove(action); });
            }
        } else if (given != actionKeys.cend()) {
            actionKeys.remove(action);
            disconnect(action, &QObject::destroyed, this, nullptr);
        }
        if (action->shortcuts() != left) {
            action->setShortcuts(left);
        }
    }
}

void MacroSources::addRows(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        auto *button = new MacroWidget; // setIndexWidget() hands it to the view, which deletes it
        connect(button, &MacroWidget::send, triggerMapper, qOverload<>(&QSignalMapper::map));
        table->setIndexWidget(model->index(row, MacrosViewModel::SendColumn), button);
        sendButtons.insert(row, button);
        repeatTimers.emplace(repeatTimers.begin() + row);
        repeatShown.insert(repeatShown.begin() + row, false);
    }
    staleFrom = qMin(staleFrom, first);
    renumber();
}

void MacroSources::removeRows(int first, int last)
{
    Q_ASSERT(last < sendButtons.size());
    for (int row = last; row >= first; --row) {
        // The view deletes the button only later; until then it must not fire as a row
        // that now belongs to another macro.
        if (MacroWidget *button = sendButtons.takeAt(row)) {
            disconnect(button, nullptr, triggerMapper, nullptr);
            triggerMapper->removeMappings(button);
        }
    }
    // Deleting a removed macro's timer stops it.
    for (int row = first; row <= last; ++row) {
        if (repeatTimers[row]) {
            timerMapper->removeMappings(repeatTimers[row].get());
        }
    }
    repeatTimers.erase(repeatTimers.begin() + first, repeatTimers.begin() + last + 1);
    repeatShown.erase(repeatShown.begin() + first, repeatShown.begin() + last + 1);
    // A scattered selection goes as one removal per run, the bottom run first: numbering the
    // rows below afresh after each run took time growing with the runs times the rows, so it
    // waits for updateShortcuts(), which the model's updated() after the last run brings.
    staleFrom = qMin(staleFrom, first);
}

void MacroSources::setRepeat(int row, bool on)
{
    if (row < 0 || row >= int(repeatTimers.size())) {
        return;
    }
    // One timer per macro at most: switching on again starts afresh with the present interval.
    if (repeatTimers[row]) {
        timerMapper->removeMappings(repeatTimers[row].get());
    }
    repeatTimers[row].reset();
    const int interval = model->macros.at(row).interval;
    if (on && interval > 0) {
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(interval);
        connect(timer.get(), &QTimer::timeout, timerMapper, qOverload<>(&QSignalMapper::map));
        remap(timerMapper, timer.get(), row);
        timer->start();
        repeatTimers[row] = std::move(timer);
    }
}

// A paused timer is one that exists but does not run: setRepeat() starts every timer it makes.
QList<int> MacroSources::pauseRepeats()
{
    QList<int> rows;
    for (int row = 0; row < int(repeatTimers.size()); ++row) {
        if (repeatTimers[row] && repeatTimers[row]->isActive()) {
            repeatTimers[row]->stop();
            rows.append(row);
        }
    }
    return rows;
}

QList<int> MacroSources::resumeRepeats()
{
    QList<int> rows;
    for (int row = 0; row < int(repeatTimers.size()); ++row) {
        if (repeatTimers[row] && !repeatTimers[row]->isActive()) {
            repeatTimers[row]->start();
            rows.append(row);
        }
    }
    return rows;
}

void MacroSources::dropPaused()
{
    for (auto &timer : repeatTimers) {
        if (timer && !timer->isActive()) {
            timerMapper->removeMappings(timer.get());
            timer.reset();
        }
    }
}

// Mapper ids are row numbers: once rows come or go, the send buttons and repeat timers from
// the first row that moved on are registered under their macros' present rows.
void MacroSources::renumber()
{
    Q_ASSERT(sendButtons.size() == int(repeatTimers.size()));
    for (int row = staleFrom; row < sendButtons.size(); ++row) {
        remap(triggerMapper, sendButtons.at(row), row);
        remap(timerMapper, repeatTimers[row].get(), row);
    }
    staleFrom = std::numeric_limits<int>::max();
}
