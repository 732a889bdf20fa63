/*
 * Builds one set of QAction objects and shows the same objects wherever they are offered, so a
 * check mark, key or enabled state changed once is right in the menu bar and the context menu
 * alike. The constructor makes the actions first and then the menus, which take them from the
 * members and from two exclusive groups. Nothing here carries out a command: the owner connects to
 * the actions and groups afterwards, when the default choices are already checked. The window owns
 * the actions and this object; the menu bar owns the three top menus.
 */
#include "mainmenus.h"

#include "keytip.h"

#include "receiveview.h"

#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>

namespace {

// Makes an action that the window owns and deletes. The tip serves twice, as tooltip and in the
// status bar; the object name is fixed Latin-1 text, so code can find the action whatever the
// language of its label.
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
                          tr("Save the text of the view to a file, with the lines that a filter "
                             "hides"));
    saveView->setShortcut(QKeySequence::Save);
    logToFile = makeAction(window, "actionLogToFile", tr("Log to File…"),
                           tr("Write every byte received to a file, exactly as it came, whatever "
                              "the view shows"));
    // A click flips the mark before triggered() goes out, so a receiver that starts no log has to
    // set it back.
    logToFile->setCheckable(true);
    closeWindow = makeAction(window, "actionCloseWindow", tr("Close Window"),
                             tr("Close this window and its port; the others go on"));
    // Spelled out, as the key behind QKeySequence::Close differs between platforms. On macOS
    // Qt::CTRL means the Command key.
    closeWindow->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_W));
    quit = makeAction(window, "actionQuit", tr("Quit"), tr("Quit Tarnwick"));
    // Windows has no standard key to quit; Ctrl+Q is what people try there too.
    const QKeySequence quitKey(QKeySequence::Quit);
    quit->setShortcut(quitKey.isEmpty() ? QKeySequence(Qt::CTRL + Qt::Key_Q) : quitKey);
    // On macOS this role moves the entry from the File menu to the application menu.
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
    // Also the status bar's button, which shows the icon and the tip with its key.
    pause->setIcon(window->style()->standardIcon(QStyle::SP_MediaPause));
    // The callback replaces only the tooltip that makeAction() set; the status tip keeps the text
    // without the key.
    keepKeyInToolTip(pause,
                     tr("Pause the display%1: hold what arrives without showing it; nothing "
                        "is lost"),
                     [this](const QString &tip) { pause->setToolTip(tip); });
    // Exclusive: checking one ending unchecks the one before, and a click on the checked one
    // leaves it checked. The group's triggered() reports the user's choice, so the owner needs one
    // connection for all of them.
    lineEnding = new QActionGroup(this);
    lineEnding->setExclusive(true);
    // The order of these calls is also the order in the submenu, which is filled from the group's
    // list.
    auto addEnding = [this, window](const char *name, const QString &text, const QString &tip) {
        QAction *action = makeAction(window, name, text, tip);
        action->setCheckable(true);
        lineEnding->addAction(action);
        return action;
    };
    eolLf = addEnding("actionEolLf", tr("CR or LF (as received)"),
                      tr("A line feed ends a line, and a carriage return breaks it where it "
                         "comes: CR LF shows an empty line after each line"));
    eolCr = addEnding("actionEolCr", tr("CR"),
                      tr("Only a carriage return ends a line; a line feed shows as \u240A"));
    eolCrLf = addEnding("actionEolCrLf", tr("CR LF"),
                        tr("Only a carriage return followed by a line feed ends a line; a lone "
                           "CR or LF shows as \u240D or \u240A"));
    eolAuto = addEnding("actionEolAuto", tr("Any (CR, LF or CR LF)"),
                        tr("CR, LF or CR LF each end one line"));
    // Checking from code sends toggled() but not the group's triggered(), so a default or restored
    // choice does not pass for a click.
    eolLf->setChecked(true);
    scrollback = makeAction(window, "actionScrollback", tr("Scrollback Limit…"),
                            tr("Set how many paragraphs the view keeps at most"));
    ansiColours = makeAction(window, "actionAnsiColours", tr("Device Colours"),
                             tr("In text mode, show the colours that the device sets with "
                                "escape sequences and hide its other terminal controls"));
    ansiColours->setCheckable(true);
    timestampFormat = new QActionGroup(this);
    timestampFormat->setExclusive(true);
    // Ties a menu entry to its format in two forms: the enum value for the running program, and a
    // name for the store that depends neither on the translated label nor on the enum's numbers.
    // Changing a store name would leave choices saved under the old one unmatched.
    auto addStamp = [this, window](const char *name, StampFormat format, const char *storeName,
                                   const QString &text, const QString &tip) {
        QAction *action = makeAction(window, name, text, tip);
        action->setCheckable(true);
        // Stored as a plain int, so a reader takes it with toInt() and casts it back to
        // StampFormat.
        action->setData(int(format));
        action->setProperty("storeName", QLatin1String(storeName));
        timestampFormat->addAction(action);
        return action;
    };
    stampTimeOfDay = addStamp("actionStampTimeOfDay", StampFormat::TimeOfDay, "timeofday",
                              tr("Time of Day"), tr("Timestamps show the date and time"));
    stampSinceOpen = addStamp("actionStampSinceOpen", StampFormat::SinceOpen, "sinceopen",
                              tr("Seconds Since Port Opened"),
                              tr("Timestamps show the seconds since the port opened"));
    stampDelta = addStamp("actionStampDelta", StampFormat::Delta, "delta",
                          tr("Seconds Since Previous Entry"),
                          tr("Timestamps show the seconds since the entry before"));
    stampTimeOfDay->setChecked(true);
    plot = makeAction(window, "actionPlot", tr("Plot"),
                      tr("Show the numbers in the received lines as curves"));
    plot->setCheckable(true);
    highlight = makeAction(window, "actionHighlight", tr("Highlight"),
                           tr("In text mode, colour received lines by the highlight rules"));
    highlight->setCheckable(true);
    highlights = makeAction(window, "actionHighlights", tr("Highlight Rules…"),
                            tr("Edit the rules that colour received lines"));
    filter = makeAction(window, "actionFilter", tr("Filter…"),
                        tr("Show only the lines that hold a text, or hide them"));
    // Shift keeps it apart from Find, which usually has Ctrl+F: when two enabled actions of a
    // window share a key, Qt triggers neither.
    filter->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_F));
    hexDump = makeAction(window, "actionHexDump", tr("Hex Dump Layout"),
                         tr("In hex mode, show rows of 16 bytes with their offset and "
                            "characters, as hexdump -C prints them"));
    hexDump->setCheckable(true);
    hexGap = makeAction(window, "actionHexGap", tr("Hex Row After Silence…"),
                        tr("In the hex dump, start a new row when nothing came for a while"));
    terminal = makeAction(window, "actionTerminal", tr("Terminal"),
                          tr("Show a terminal screen in place of the view: keys go straight to "
                             "the device"));
    terminal->setCheckable(true);
    terminal->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_T));
    clear = makeAction(window, "actionClear", tr("Clear"), tr("Clear the view"));

    // First in the bar, before any menu that is already there.
    QMenuBar *bar = window->menuBar();
    // Null when the bar is empty, and insertMenu() then appends. The action is looked up once and
    // stays the mark for all three menus, so they keep the order of the calls: a bar with only
    // Tools becomes File, Tools, then File, Edit, Tools, and at last File, Edit, View, Tools.
    QAction *before = bar->actions().value(0);
    auto addMenu = [bar, before](const QString &title) {
        // insertMenu() does not take ownership, so the bar has to be the parent for the menu to be
        // deleted with it.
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
    file->addAction(closeWindow);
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
    // Made by the View menu, which owns it and places it at this point among its entries.
    QMenu *endings = view->addMenu(tr("Receive Line Ending"));
    endings->setObjectName(QStringLiteral("menuLineEnding"));
    endings->addActions(lineEnding->actions());
    view->addAction(scrollback);
    view->addAction(ansiColours);
    QMenu *stamps = view->addMenu(tr("Timestamp Format"));
    stamps->setObjectName(QStringLiteral("menuTimestampFormat"));
    stamps->addActions(timestampFormat->actions());
    view->addAction(highlight);
    view->addAction(highlights);
    view->addAction(filter);
    view->addAction(hexDump);
    view->addAction(hexGap);
    view->addAction(plot);
    view->addAction(terminal);
    view->addSeparator();
    view->addAction(clear);
}

// Puts the menu bar's own actions on the view, not copies, so Copy is greyed and Pause checked in
// both places at once. Meant to be called once for a view: another call would add two more
// separators.
void MainMenus::addContextActions(QWidget *view) const
{
    // A new separator for each place, since a widget lists an action only once and adding it again
    // would move it. The view owns them.
    auto separator = [view] {
        auto *line = new QAction(view);
        line->setSeparator(true);
        return line;
    };
    // With this policy Qt builds the menu from the view's action list, in the order added below,
    // and the text view's standard context menu no longer appears.
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    view->addActions({copy, selectAll, separator(), find, filter, saveView, separator(), clear,
                      pause});
}
