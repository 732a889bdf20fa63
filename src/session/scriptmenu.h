#pragma once

#include <QObject>
#include <QStringList>

class QAction;
class QMainWindow;
class QMenu;
class QSettings;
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

    void restore(const QSettings &store);
    void save(QSettings *store) const;

    // Runs the file as Run Script does.
    void run(const QString &fileName);

private:
    void chooseFile();
    void showRecent();
    void showRunning(bool running);

    Session *session = nullptr;
    QMainWindow *window = nullptr;
    QMenu *menu = nullptr;
    QAction *actionRunScript = nullptr;
    QAction *actionStopScript = nullptr;
    QList<QAction *> recentActions;
    QStringList recent; // most recent first
};
