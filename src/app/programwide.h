#pragma once

#include <QString>

class CommandHistory;
class HighlightModel;
class MacrosViewModel;
class MainWindow;
class QSettings;
class QStringListModel;

// What a window may ask of the program it runs in: the lists that all windows share, a place
// among the windows, and the commands that act on all of them. The program answers; a window
// sees no more of it.
class ProgramWide
{
public:
    // The program of this process, made when first asked for.
    static ProgramWide *instance();

    virtual MacrosViewModel *macrosModel() const = 0;
    virtual CommandHistory *commandHistory() const = 0;
    virtual QStringListModel *bauds() const = 0;
    virtual HighlightModel *highlightRules() const = 0;
    // Network addresses opened lately, the latest first.
    virtual QStringListModel *recentAddresses() const = 0;
    // Scripts run lately, their absolute paths, the latest first.
    virtual QStringListModel *recentScripts() const = 0;

    // The first window to join fills the shared lists from `store`: the windows before it
    // are gone, and what they left is what the store holds.
    virtual void join(MainWindow *window, QSettings &store) = 0;
    virtual void leave(MainWindow *window) = 0;
    // The macro's row shows it repeating while it repeats in any window.
    virtual void showRepeats(int row) = 0;

    // Whether `window`, being closed, writes the store: while Quit closes them all, only
    // the last one does, as it then holds the state that is to come back.
    virtual bool savesOnClose(const MainWindow *window) const = 0;
    // While Quit closes the windows, the state of one that does not write the store, to come
    // back at the next start beside the one that does; takes `state`.
    virtual void keepWindowState(QSettings *state) = 0;
    // The shared lists, and the windows kept at Quit, into the store that a closing window
    // writes.
    virtual void save(QSettings *store) const = 0;
    virtual void storeSaved(const QString &fileName) = 0;
    // Whether `window` is the only one still open.
    virtual bool isLastOpen(const MainWindow *window) const = 0;

    virtual void openWindow() = 0;
    // Closes every window, `from` last; a window that refuses to close ends the Quit.
    virtual void quitFrom(MainWindow *from) = 0;

protected:
    ~ProgramWide() = default;
};
