#pragma once

#include <QObject>

class QAction;
class QActionGroup;
class QMainWindow;
class QWidget;

// The File, Edit and View menus of the main window and the view's context menu. The actions
// carry their names, keys and tips; the window connects them to what they do.
class MainMenus : public QObject
{
    Q_OBJECT

public:
    explicit MainMenus(QMainWindow *window);

    // Gives the view the actions that concern it as its context menu.
    void addContextActions(QWidget *view) const;

    QAction *newWindow = nullptr;
    QAction *saveView = nullptr;
    QAction *logToFile = nullptr;
    QAction *closeWindow = nullptr;
    QAction *quit = nullptr;
    QAction *copy = nullptr;
    QAction *selectAll = nullptr;
    QAction *find = nullptr;
    QAction *pause = nullptr;
    QActionGroup *lineEnding = nullptr;
    QAction *eolLf = nullptr;
    QAction *eolCr = nullptr;
    QAction *eolCrLf = nullptr;
    QAction *eolAuto = nullptr;
    QAction *scrollback = nullptr;
    QAction *ansiColours = nullptr;
    // Each action's data is a StampFormat, its "storeName" property the name in the store.
    QActionGroup *timestampFormat = nullptr;
    QAction *stampTimeOfDay = nullptr;
    QAction *stampSinceOpen = nullptr;
    QAction *stampDelta = nullptr;
    QAction *plot = nullptr;
    QAction *highlight = nullptr;
    QAction *highlights = nullptr;
    QAction *filter = nullptr;
    QAction *hexDump = nullptr;
    QAction *hexGap = nullptr;
    QAction *terminal = nullptr;
    QAction *clear = nullptr;
};
