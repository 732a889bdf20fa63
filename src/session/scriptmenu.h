#pragma once

#include <QObject>
#include <QStringList>

class QAction;
class QMainWindow;
class QMenu;
class QSettings;
class QStringListModel;
class ReceiveView;
class Session;

// The Script menu on the window's menu bar: runs a Lua script on the window's session, stops
// it, and lists the scripts run lately. What the script prints goes to the view. In a build
// without Lua the menu says so.
class ScriptMenu : public QObject
{
    Q_OBJECT

public:
    ScriptMenu(Session *session, ReceiveView *view, QMainWindow *window);

    // The scripts run lately, shared by the windows: the menu lists them and adds to them.
    void setRecentScripts(QStringListModel *list);
    // That list as the store keeps it, and back.
    static QStringList readRecent(const QSettings &store);
    static void writeRecent(QSettings *store, const QStringList &list);

    // Runs the file as Run Script does.
    void run(const QString &fileName);

private:
    void chooseFile();
    void showRecent();
    void showRunning(bool running);
    QStringList recentList() const;

    Session *session = nullptr;
    QMainWindow *window = nullptr;
    QMenu *menu = nullptr;
    QAction *actionRunScript = nullptr;
    QAction *actionStopScript = nullptr;
    QList<QAction *> recentActions;
    QStringListModel *recent = nullptr; // most recent first
};
