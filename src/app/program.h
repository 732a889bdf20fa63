#pragma once

#include "commandline.h"
#include "programwide.h"

#include <QList>
#include <QObject>
#include <QStringList>

class CommandHistory;
class HighlightModel;
class MacrosViewModel;
class MainWindow;
class QSettings;
class QStringListModel;
class Session;
class Settings;
class SingleInstance;

// What every main window of the process shares: the macro list, the send history, the baud
// list, the settings window and its store, and the door through which a later start hands
// its command line over. It knows the windows and their sessions; a window knows it only as
// ProgramWide. Made by the first window that asks for it; the windows join it while they
// exist.
class Program : public QObject, public ProgramWide
{
    Q_OBJECT

public:
    // One start opens no more windows than this, whatever number of ports it names.
    static constexpr int maxWindowsPerStart = 32;

    static Program *instance();
    ~Program() override;

    MacrosViewModel *macrosModel() const override { return macros; }
    CommandHistory *commandHistory() const override { return history; }
    QStringListModel *bauds() const override { return baudList; }
    HighlightModel *highlightRules() const override { return highlights; }
    QStringListModel *recentAddresses() const override { return addresses; }
    QStringListModel *recentScripts() const override { return scripts; }
    Settings *settings() const;
    // The store in use; the caller owns it.
    QSettings *openStore() const;

    void join(MainWindow *window, QSettings &store) override;
    void leave(MainWindow *window) override;
    const QList<MainWindow *> &windows() const { return joined; }
    // Counted from 1 in the order the windows came, a number freed by a window that went
    // is given again.
    int windowNumber(const MainWindow *window) const;
    // From now on `session` refuses a port that another session of the program holds (has
    // open or is opening); `window`, when it has one, is named to say where.
    void addSession(Session *session, const MainWindow *window = nullptr);

    void showRepeats(int row) override;

    bool savesOnClose(const MainWindow *window) const override;
    void keepWindowState(QSettings *state) override;
    void save(QSettings *store) const override;
    void storeSaved(const QString &fileName) override;
    bool isLastOpen(const MainWindow *window) const override;
    // With the options of the start that opened the program's first window.
    void openWindow() override { newWindow(runOptions); }
    void quitFrom(MainWindow *from) override { quit(from); }

    // Listens for later starts unless another program runs already for this user and store;
    // then hands `arguments` over to it and returns true. `why` tells why neither worked.
    bool handOver(const QStringList &arguments, QString *why);
    void stopListening();

public slots:
    // A window with `options` on top of the stored state (the keys in `stateGroup`, when
    // given, for its own), shown; it deletes itself once closed.
    MainWindow *newWindow(const StartOptions &options = StartOptions(),
                          const QString &stateGroup = QString());
    // One window for each port, each with `options`, or one window with no port; the first
    // start of the program brings back every window that was open at Quit.
    void openWindows(const StartOptions &options, const QStringList &ports);
    // Closes every window, `from` last; a window that refuses to close ends the Quit.
    void quit(MainWindow *from = nullptr);

signals:
    void storeWritten(const QString &fileName);

private:
    void releaseClosedWindowMemory();
    void restoreKeptWindows(const StartOptions &options);
    QString portInUse(const QString &path, const Session *session) const;

    Program();

    MacrosViewModel *macros = nullptr;
    CommandHistory *history = nullptr;
    QStringListModel *baudList = nullptr;
    HighlightModel *highlights = nullptr;
    QStringListModel *addresses = nullptr;
    QStringListModel *scripts = nullptr;
    SingleInstance *single = nullptr;
    QList<MainWindow *> joined;
    QList<int> numbers; // beside `joined`
    struct SessionEntry
    {
        Session *session = nullptr;
        const MainWindow *window = nullptr;
    };
    QList<SessionEntry> sessions;
    MainWindow *quitLast = nullptr;
    // The state of the windows closed by Quit before the last one, in the order they closed.
    QList<QSettings *> keptWindows;
    // The groups of the store that hold the windows kept at the last Quit, as the first
    // window found them.
    QStringList storedGroups;
    StartOptions runOptions;
};
