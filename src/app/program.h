#pragma once

#include "commandline.h"

#include <QList>
#include <QObject>
#include <QStringList>

class CommandHistory;
class HighlightModel;
class MacrosViewModel;
class MainWindow;
class QSettings;
class QStringListModel;
class Settings;
class SingleInstance;

// What every main window of the process shares: the macro list, the send history, the baud
// list, the settings window and its store, and the door through which a later start hands
// its command line over. Made by the first window that asks for it; the windows join it
// while they exist.
class Program : public QObject
{
    Q_OBJECT

public:
    static Program *instance();
    ~Program() override;

    MacrosViewModel *macrosModel() const { return macros; }
    CommandHistory *commandHistory() const { return history; }
    QStringListModel *bauds() const { return baudList; }
    HighlightModel *highlightRules() const { return highlights; }
    Settings *settings() const;
    // The store in use; the caller owns it.
    QSettings *openStore() const;

    // The first window to join fills the shared lists from `store`: the windows before it
    // are gone, and what they left is what the store holds.
    void join(MainWindow *window, QSettings &store);
    void leave(MainWindow *window);
    const QList<MainWindow *> &windows() const { return joined; }
    // Counted from 1 in the order the windows came, a number freed by a window that went
    // is given again.
    int windowNumber(const MainWindow *window) const;
    // The window other than `except` that has the port `path` open, or none.
    MainWindow *windowWithPort(const QString &path, const MainWindow *except) const;

    // The macro's row shows it repeating while it repeats in any window.
    void showRepeats(int row);

    // Whether `window`, being closed, writes the store: while Quit closes them all, only
    // the last one does, as it then holds the state that is to come back.
    bool savesOnClose(const MainWindow *window) const;
    // Whether `window` is the only one still open.
    bool isLastOpen(const MainWindow *window) const;
    void storeSaved(const QString &fileName);

    // Listens for later starts unless another program runs already for this user and store;
    // then hands `arguments` over to it and returns true. `why` tells why neither worked.
    bool handOver(const QStringList &arguments, QString *why);
    void stopListening();

public slots:
    // A window with `options` on top of the stored state, shown; it deletes itself once closed.
    MainWindow *newWindow(const StartOptions &options = StartOptions());
    // One window for each port, each with `options`, or one window with no port.
    void openWindows(const StartOptions &options, const QStringList &ports);
    // Closes every window, `from` last; a window that refuses to close ends the Quit.
    void quit(MainWindow *from = nullptr);

signals:
    void storeWritten(const QString &fileName);

private:
    void releaseClosedWindowMemory();

    Program();

    MacrosViewModel *macros = nullptr;
    CommandHistory *history = nullptr;
    QStringListModel *baudList = nullptr;
    HighlightModel *highlights = nullptr;
    SingleInstance *single = nullptr;
    QList<MainWindow *> joined;
    QList<int> numbers; // beside `joined`
    MainWindow *quitLast = nullptr;
};
