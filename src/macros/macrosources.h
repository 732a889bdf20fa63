#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>

#include <limits>
#include <memory>
#include <vector>

class MacroWidget;
class MacrosViewModel;
class QAction;
class QShortcut;
class QSignalMapper;
class QTableView;
class QTimer;
class QWidget;

// What fires the macros: each row's shortcut, send button and repeat timer. Shortcuts and
// buttons are registered with the trigger mapper, timers with the timer mapper, each under
// its macro's row, and registered anew when rows come or go.
class MacroSources : public QObject
{
    Q_OBJECT

public:
    // The table shows the model; the shortcuts work anywhere in `window`.
    MacroSources(MacrosViewModel *model, QTableView *table, QSignalMapper *triggerMapper,
                 QSignalMapper *timerMapper, QWidget *window);
    ~MacroSources() override;

    // Repeat timers that are running.
    int repeating() const;
    // The names of the window's actions that have `keys`, as their menus show them; a macro
    // given those keys takes them from these actions while it holds them.
    QStringList actionsWithKeys(const QKeySequence &keys) const;
    // Whether this window shows the row's repeat as switched on. The macro list is shared
    // by windows that each repeat on their own, so the list cannot hold it.
    bool shownOn(int row) const;
    void setShownOn(int row, bool on);

public slots:
    // Gives each row's shortcut its macro's keys, unless an earlier row has the same, and
    // takes those keys from the window's actions; the send buttons and timers of rows that
    // moved up get their present row as mapper id.
    void updateShortcuts();
    void addRows(int first, int last);
    void removeRows(int first, int last);
    // Starts the row's timer afresh with its macro's interval, or stops it.
    void setRepeat(int row, bool on);
    // Stops the running repeat timers but keeps them, each with its period; their rows.
    QList<int> pauseRepeats();
    // Starts the paused timers again; their rows.
    QList<int> resumeRepeats();
    // The paused timers go: their macros no longer repeat.
    void dropPaused();

private:
    void renumber();
    void takeActionKeys(const QSet<QKeySequence> &held);

    MacrosViewModel *model = nullptr;
    QTableView *table = nullptr;
    QSignalMapper *triggerMapper = nullptr;
    QSignalMapper *timerMapper = nullptr;
    QWidget *window = nullptr;
    // Shortcut i fires row i; it has no key while an earlier row has the same.
    QList<QShortcut *> shortcuts;
    // In row order, so their mapper ids follow the rows when macros are removed and a
    // removed macro's timer goes with it.
    QList<QPointer<MacroWidget>> sendButtons;
    std::vector<std::unique_ptr<QTimer>> repeatTimers;
    // The actions that gave up keys to macros, each with all the keys it had before.
    QHash<QAction *, QList<QKeySequence>> actionKeys;
    std::vector<bool> repeatShown; // beside repeatTimers
    // The first row whose send button and timer may carry an old row number.
    int staleFrom = std::numeric_limits<int>::max();
};
