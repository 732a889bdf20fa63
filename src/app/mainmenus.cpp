#include "mainmenus.h"

#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

QAction *makeAction(QWidget *window, const char *name, const QString &text, const QString &tip)
{
    auto *action = new QAction(text, window);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(tip);
    action->setStatusTip(tip);
    // Held by the window as well as by its menu, so its keys work wherever the focus is.
    window->addAction(action);
    return action;
}

} // namespace

MainMenus::MainMenus(QMainWindow *window)
    : QObject(window)
{
    newWindow = makeAction(window, "actionNewWindow", tr("New Window"),
                           tr("Open another window, for another port"));
    newWindow->setShortcut(QKeySequence::New);
    saveView = makeAction(window, "actionSaveView", tr("Save View As…"),
                          tr("Save the text of the view to a file"));
    saveView->setShortcut(QKeySequence::Save);
    logToFile = makeAction(window, "actionLogToFile", tr("Log to File…"),
                           tr("Write every byte received to a file, exactly as it came"));
    logToFile->setCheckable(true);
    quit = makeAction(window, "actionQuit", tr("Quit"), tr("Quit Tarnwick"));
    // Windows has no standard key to quit; Ctrl+Q is what people try there too.
    const QKeySequence quitKey(QKeySequence::Quit);
    quit->setShortcut(quitKey.isEmpty() ? QKeySequence(Qt::CTRL + Qt::Key_Q) : quitKey);
    quit->setMenuRole(QAction::QuitRole);

    copy = makeAction(window, "actionCopy", tr("Copy"), tr("Copy the selected text of the view"));
    copy->setShortcut(QKeySequence::Copy);
    selectAll = makeAction(window, "actionSelectAll", tr("Select All"),
                           tr("Select all the text of the view"));
    selectAll->setShortcut(QKeySequence::SelectAll);
    find = makeAction(window, "actionFind", tr("Find…"), tr("Find text in the view"));
    find->setShortcut(QKeySequence::Find);

    pause = makeAction(window, "actionPause", tr("Pause Display"),
                       tr("Hold what arrives without showing it; nothing is lost"));
    pause->setCheckable(true);
    pause->setShortcut(Qt::Key_ScrollLock);
    lineEnding = new QActionGroup(this);
    lineEnding->setExclusive(true);
    auto addEnding = [this, window](const char *name, const QString &text, const QString &tip) {
        QAction *action = makeAction(window, name, text, tip);
        action->setCheckable(true);
        lineEnding->addAction(action);
        return action;
    };
    eolLf = addEnding("actionEolLf", tr("LF"), tr("Received lines end with a line feed"));
    eolCr = addEnding("actionEolCr", tr("CR"), tr("Received lines end with a carriage return"));
    eolCrLf = addEnding("actionEolCrLf", tr("CR LF"),
                        tr("Received lines end with a carriage return and a line feed"));
    eolAuto = addEnding("actionEolAuto", tr("Any (CR, LF or CR LF)"),
                        tr("Received lines end with any of CR, LF or CR LF"));
    eolLf->setChecked(true);
    scrollback = makeAction(window, "actionScrollback", tr("Scrollback Limit…"),
                            tr("Set how many paragraphs the view keeps at most"));
    plot = makeAction(window, "actionPlot", tr("Plot"),
                      tr("Show the numbers in the received lines as curves"));
    plot->setCheckable(true);
    clear = makeAction(window, "actionClear", tr("Clear"), tr("Clear the view"));

    // First in the bar, before any menu that is already there.
    QMenuBar *bar = window->menuBar();
    QAction *before = bar->actions().value(0);
    auto addMenu = [bar, before](const QString &title) {
        auto *menu = new QMenu(title, bar);
        bar->insertMenu(before, menu);
        return menu;
    };
    QMenu *file = addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("menuFile"));
    file->addAction(newWindow);
    file->addSeparator();
    file->addAction(saveView);
    file->addAction(logToFile);
    file->addSeparator();
    file->addAction(quit);

    QMenu *edit = addMenu(tr("&Edit"));
    edit->setObjectName(QStringLiteral("menuEdit"));
    edit->addAction(copy);
    edit->addAction(selectAll);
    edit->addSeparator();
    edit->addAction(find);

    QMenu *view = addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("menuView"));
    view->addAction(pause);
    QMenu *endings = view->addMenu(tr("Receive Line Ending"));
    endings->setObjectName(QStringLiteral("menuLineEnding"));
    endings->addActions(lineEnding->actions());
    view->addAction(scrollback);
    view->addAction(plot);
    view->addSeparator();
    view->addAction(clear);
}

void MainMenus::addContextActions(QWidget *view) const
{
    auto separator = [view] {
        auto *line = new QAction(view);
        line->setSeparator(true);
        return line;
    };
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    view->addActions({copy, selectAll, separator(), find, saveView, separator(), clear, pause});
}
