/*
 * Turns clicks in the menu into calls on the session's SessionScript and keeps the menu in step
 * with what comes back. The file dialog and the recent entries both end in run(), which rewrites
 * the shared list model before it starts the script. The model's reset then reaches showRecent(),
 * which relabels a fixed set of actions, while runningChanged reaches showRunning(), which
 * switches between running and stopping. Until setRecentScripts() has supplied a model, scripts
 * run but none is remembered.
 */
#include "scriptmenu.h"

#include "receiveview.h"
#include "session.h"
#include "storefile.h"
#ifndef TARNWICK_NO_SCRIPT
#include "sessionscript.h"
#endif

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStatusBar>
#include <QStringListModel>

namespace {

// Bounds the menu entries, the list kept by run() and the list read from the store. A single digit
// keeps each entry's number usable as its key.
constexpr int recentCount = 8;
const QString recentKey = QStringLiteral("recentScripts");

} // namespace

ScriptMenu::ScriptMenu(Session *session, ReceiveView *view, QMainWindow *window)
    : QObject(window)
    , session(session)
    , window(window)
    , menu(window->menuBar()->addMenu(tr("S&cript")))
{
    menu->setObjectName(QStringLiteral("menuScript"));
    // QMenu shows no tooltips by default, and here they carry the full paths.
    menu->setToolTipsVisible(true);
    actionRunScript = menu->addAction(tr("Run Script…"));
    actionRunScript->setObjectName(QStringLiteral("actionRunScript"));
    actionStopScript = menu->addAction(tr("Stop Script"));
    actionStopScript->setObjectName(QStringLiteral("actionStopScript"));
    // Nothing runs yet; showRunning() enables it once a script starts.
    actionStopScript->setEnabled(false);
#ifdef TARNWICK_NO_SCRIPT
    Q_UNUSED(view)
    const QString none = tr("This build of Tarnwick was made without Lua: it runs no scripts");
    actionRunScript->setEnabled(false);
    for (QAction *action : {actionRunScript, actionStopScript}) {
        action->setToolTip(none);
        action->setStatusTip(none);
    }
    menu->addSeparator();
    menu->addAction(tr("No scripts in this build"))->setEnabled(false);
#else
    const QString runTip = tr("Run a Lua script on this window's port");
    actionRunScript->setToolTip(runTip);
    actionRunScript->setStatusTip(runTip);
    const QString stopTip = tr("End the script where it is");
    actionStopScript->setToolTip(stopTip);
    actionStopScript->setStatusTip(stopTip);
    SessionScript *script = session->script();
    connect(actionRunScript, &QAction::triggered, this, &ScriptMenu::chooseFile);
    connect(actionStopScript, &QAction::triggered, script, &SessionScript::stop);
    connect(script, &SessionScript::runningChanged, this, &ScriptMenu::showRunning);
    // Lua strings are bytes; scripts are written in UTF-8. Terminal mode hides the view: the
    // line shows in the status bar too, as the session's words do then.
    connect(script, &SessionScript::printed, view, [view, window](const QByteArray &line) {
        const QString text = QString::fromUtf8(line);
        view->appendMessage(text);
        if (view->view()->isHidden()) {
            window->statusBar()->showMessage(text, 5000);
        }
    });
    menu->addSeparator();
    // The entries are made once, hidden and in a fixed order; showRecent() only fills and reveals
    // them, so a changed list needs no new actions or connections.
    for (int i = 0; i < recentCount; ++i) {
        QAction *action = menu->addAction(QString());
        action->setObjectName(QStringLiteral("actionRecentScript%1").arg(i + 1));
        action->setVisible(false);
        // The file is looked up at the click, so the entry follows the current list. value()
        // returns a copy, which stays valid while run() replaces the list, and an empty string
        // past the end, which run() ignores.
        connect(action, &QAction::triggered, this, [this, i] { run(recentList().value(i)); });
        recentActions << action;
    }
#endif
}

void ScriptMenu::setRecentScripts(QStringListModel *list)
{
    recent = list;
    // Another window's run changes the list too; it is only ever set whole.
    connect(list, &QAbstractItemModel::modelReset, this, &ScriptMenu::showRecent);
    // The model may be filled already, and no reset would announce that.
    showRecent();
}

QStringList ScriptMenu::recentList() const
{
    return recent ? recent->stringList() : QStringList();
}

QStringList ScriptMenu::readRecent(const QSettings &store)
{
    QStringList list;
    const QStringList stored =
        storedValue(store, recentKey, QMetaType::QStringList, QStringList()).toStringList();
    for (const QString &file : stored) {
        // The size tested is that of the result, so skipped entries take no place: a, empty, a, b
        // gives a, b.
        if (!file.isEmpty() && !list.contains(file) && list.size() < recentCount) {
            list << file;
        }
    }
    return list;
}

void ScriptMenu::writeRecent(QSettings *store, const QStringList &list)
{
    store->setValue(recentKey, list);
}

void ScriptMenu::chooseFile()
{
    auto *dialog = new QFileDialog(window, tr("Run Script"));
    dialog->setObjectName(QStringLiteral("runScriptDialog"));
    // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
    // Cancelling emits no fileSelected, and nothing runs.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters({tr("Lua scripts (*.lua)"), tr("All files (*)")});
    const QStringList files = recentList();
    if (!files.isEmpty()) {
        dialog->setDirectory(QFileInfo(files.first()).absolutePath());
    }
    connect(dialog, &QFileDialog::fileSelected, this, &ScriptMenu::run);
    dialog->open();
}

void ScriptMenu::run(const QString &fileName)
{
#ifdef TARNWICK_NO_SCRIPT
    Q_UNUSED(fileName)
#else
    if (fileName.isEmpty()) {
        return;
    }
    // Kept even when it does not compile: the user mends it and runs it again.
    const QString path = QFileInfo(fileName).absoluteFilePath();
    QStringList files = recentList();
    // Moves the file to the front without a duplicate: running c from a, b, c gives c, a, b. A
    // file that no longer exists just drops out.
    files.removeAll(path);
    if (QFileInfo::exists(path)) {
        files.prepend(path);
    }
    if (recent) {
        // A ninth file pushes out the oldest. Setting the list resets the model, which refreshes
        // every menu connected to it.
        recent->setStringList(files.mid(0, recentCount));
    }
    session->script()->start(fileName);
#endif
}

// Entries past the end of the list get an empty name and are hidden. An ampersand in a name is
// doubled so that it shows instead of marking a key: a&b.lua in first place becomes "&1 a&&b.lua".
void ScriptMenu::showRecent()
{
    const QStringList files = recentList();
    for (int i = 0; i < recentActions.size(); ++i) {
        QAction *action = recentActions.at(i);
        const QString file = files.value(i);
        action->setVisible(!file.isEmpty());
        // The number is the key: &1 to &8.
        action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(
            QFileInfo(file).fileName().replace(QLatin1Char('&'), QLatin1String("&&"))));
        // The label has only the file name; the full path tells apart scripts of the same name in
        // different folders.
        action->setToolTip(QDir::toNativeSeparators(file));
        action->setStatusTip(QDir::toNativeSeparators(file));
    }
}

void ScriptMenu::showRunning(bool running)
{
    actionRunScript->setEnabled(!running);
    actionStopScript->setEnabled(running);
    // Hidden entries are switched too, so one revealed during a run is already disabled.
    for (QAction *action : qAsConst(recentActions)) {
        action->setEnabled(!running);
    }
}
