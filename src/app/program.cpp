#include "program.h"

#include "baudrate.h"
#include "commandhistory.h"
#include "commandline.h"
#include "highlightmodel.h"
#include "macrosviewmodel.h"
#include "networkaddress.h"
#include "mainwindow.h"
#include "process.h"
#include "scriptmenu.h"
#include "session.h"
#include "settings.h"
#include "singleinstance.h"
#include "storefile.h"
#include "programstate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QScopedPointer>
#include <QSettings>
#include <QPixmapCache>
#include <QStringListModel>
#include <QTimer>

#include <algorithm>

ProgramWide *ProgramWide::instance()
{
    return Program::instance();
}

Program *Program::instance()
{
    // Goes with the application object, after the windows of the tests that keep them on
    // the stack and after every window that deleted itself.
    static QPointer<Program> program;
    if (!program) {
        program = new Program;
    }
    return program;
}

Program::Program()
    : QObject(QCoreApplication::instance())
    , macros(new MacrosViewModel(this))
    , history(new CommandHistory(this))
    , baudList(new QStringListModel(this))
    , highlights(new HighlightModel(this))
    , addresses(new QStringListModel(this))
    , scripts(new QStringListModel(this))
{
}

Program::~Program()
{
    qDeleteAll(keptWindows);
}

Settings *Program::settings() const
{
    return Settings::instance();
}

QSettings *Program::openStore() const
{
    return settings()->openStore(Detect);
}

void Program::join(MainWindow *window, QSettings &store)
{
    if (joined.isEmpty()) {
        // No window listens yet, so the lists may be replaced without one knowing.
        const ProgramState saved = readProgramState(store);
        macros->deleteSelected(0, macros->rowCount() - 1);
        macros->appendMacros(saved.macros);
        highlights->setRules(HighlightModel::read(store));
        history->setEntries(saved.commandHistory);
        // An entry that is no rate (a hand edit, or a list saved before rates were checked)
        // would open the port at 0 baud: it is left out.
        QStringList rates;
        for (const QString &rate : saved.bauds) {
            if (baudRate(rate) > 0) {
                rates << rate;
            }
        }
        if (rates.isEmpty()) {
            rates << QStringLiteral("9600");
        }
        baudList->setStringList(rates);
        QStringList recent;
        const QStringList stored = storedValue(store, QStringLiteral("recentAddresses"),
                                               QMetaType::QStringList).toStringList();
        for (const QString &address : stored) {
            const NetworkAddress parsed = NetworkAddress::parse(address);
            if (parsed.kind != NetworkAddress::Local && parsed.problem.isEmpty()
                && !recent.contains(address) && recent.size() < 10) {
                recent.append(address);
            }
        }
        addresses->setStringList(recent);
        scripts->setStringList(ScriptMenu::readRecent(store));
        // The windows kept at Quit, known now: reading the store again costs as much again.
        store.beginGroup(QStringLiteral("windows"));
        QList<int> kept;
        const QStringList groups = store.childGroups();
        for (const QString &group : groups) {
            bool ok = false;
            const int number = group.toInt(&ok);
            if (ok && number > 0) {
                kept.append(number);
            }
        }
        store.endGroup();
        std::sort(kept.begin(), kept.end());
        storedGroups.clear();
        for (int number : kept.mid(0, maxWindowsPerStart - 1)) {
            storedGroups.append(QStringLiteral("windows/%1").arg(number));
        }
    }
    int number = 1;
    while (numbers.contains(number)) {
        ++number;
    }
    joined.append(window);
    numbers.append(number);
    addSession(window->session(), window);
}

void Program::addSession(Session *session, const MainWindow *window)
{
    sessions.append({session, window});
    session->setOpenCheck([this, session](const QString &path) {
        return portInUse(path, session);
    });
    connect(session, &QObject::destroyed, this, [this, session] {
        sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                      [session](const SessionEntry &entry) {
                                          return entry.session == session;
                                      }),
                       sessions.end());
    });
}

void Program::leave(MainWindow *window)
{
    const int index = joined.indexOf(window);
    if (index >= 0) {
        joined.removeAt(index);
        numbers.removeAt(index);
    }
    if (quitLast == window) {
        quitLast = nullptr;
    }
    sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                  [window](const SessionEntry &entry) {
                                      return entry.window == window;
                                  }),
                   sessions.end());
    for (int row = 0; row < macros->rowCount(); ++row) {
        showRepeats(row);
    }
    // Once the window's widgets are gone too.
    QTimer::singleShot(0, this, &Program::releaseClosedWindowMemory);
}

void Program::releaseClosedWindowMemory()
{
    // Every window draws its icons anew, so the cache keeps the closed window's pixmaps until
    // it is full; scattered over the heap, they hold on to pages no window uses any more.
    QPixmapCache::clear();
    handFreedMemoryBack();
}

void Program::showRepeats(int row)
{
    macros->setActive(row, std::any_of(joined.cbegin(), joined.cend(),
                                       [row](const MainWindow *window) {
                                           return window->repeats(row);
                                       }));
}

int Program::windowNumber(const MainWindow *window) const
{
    const int index = joined.indexOf(const_cast<MainWindow *>(window));
    return index >= 0 ? numbers.at(index) : 0;
}

QString Program::portInUse(const QString &path, const Session *session) const
{
    for (const SessionEntry &other : sessions) {
        if (other.session == session || !other.session->holds(path)) {
            continue;
        }
        if (!other.window) {
            return QStringLiteral("%1 is open in another session").arg(path);
        }
        return QStringLiteral("%1 is open in another window: window %2 (%3)")
            .arg(path)
            .arg(windowNumber(other.window))
            .arg(other.window->windowTitle());
    }
    return QString();
}

bool Program::savesOnClose(const MainWindow *window) const
{
    return !quitLast || window == quitLast;
}

void Program::keepWindowState(QSettings *state)
{
    keptWindows.append(state);
}

void Program::save(QSettings *store) const
{
    // Only a Quit brings back more than one window; any other close leaves one to come back.
    store->remove(QStringLiteral("windows"));
    for (int i = 0; i < keptWindows.size(); ++i) {
        const QString group = QStringLiteral("windows/%1/").arg(i + 1);
        const QSettings *state = keptWindows.at(i);
        const QStringList keys = state->allKeys();
        for (const QString &key : keys) {
            store->setValue(group + key, state->value(key));
        }
        // The window's rate is an index into the shared list, which it reads beside it.
        store->setValue(group + QStringLiteral("bauds"),
                        baudList->stringList().join(QLatin1Char(';')));
    }
    ProgramState s;
    s.bauds = baudList->stringList();
    s.commandHistory = history->entries();
    s.macros = macros->macros;
    writeProgramState(store, s);
    HighlightModel::write(store, highlights->rules());
    store->setValue(QStringLiteral("recentAddresses"), addresses->stringList());
    ScriptMenu::writeRecent(store, scripts->stringList());
}

bool Program::isLastOpen(const MainWindow *window) const
{
    return std::none_of(joined.cbegin(), joined.cend(), [window](const MainWindow *other) {
        return other != window && other->isVisible();
    });
}

void Program::storeSaved(const QString &fileName)
{
    emit storeWritten(fileName);
}

MainWindow *Program::newWindow(const StartOptions &options, const QString &stateGroup)
{
    auto *window = new MainWindow(nullptr, stateGroup);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->applyStartOptions(options);
    // Every window restores the same place: one exactly on top of another would hide it.
    for (int step = 0; step < 20; ++step) {
        const bool covers =
            std::any_of(joined.cbegin(), joined.cend(), [window](const MainWindow *other) {
                return other != window && other->isVisible() && other->pos() == window->pos();
            });
        if (!covers) {
            break;
        }
        window->move(window->pos() + QPoint(32, 32));
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void Program::openWindows(const StartOptions &options, const QStringList &ports)
{
    const bool first = joined.isEmpty();
    if (first) {
        runOptions = options;
        runOptions.port.clear();
    }
    if (ports.isEmpty()) {
        MainWindow *front = newWindow(options);
        if (first) {
            restoreKeptWindows(options);
            // The window Quit was chosen in was the one in use.
            front->raise();
            front->activateWindow();
        }
        return;
    }
    // Each window costs memory and time to build: a list of ports from a script gone wrong
    // must not freeze the desktop.
    MainWindow *last = nullptr;
    for (const QString &port : ports.mid(0, maxWindowsPerStart)) {
        StartOptions one = options;
        one.port = port;
        last = newWindow(one);
    }
    if (ports.size() > maxWindowsPerStart) {
        last->session()->tell(tr("Opened windows for the first %1 of %2 ports: one start opens "
                                 "at most %1 windows\n")
                                  .arg(maxWindowsPerStart)
                                  .arg(ports.size()));
    }
}

// Beside the first window, the others that were open at Quit, in the order they had.
void Program::restoreKeptWindows(const StartOptions &options)
{
    const QStringList groups = std::move(storedGroups);
    storedGroups.clear();
    for (const QString &group : groups) {
        newWindow(options, group);
    }
}

void Program::quit(MainWindow *from)
{
    QList<QPointer<MainWindow>> order;
    for (MainWindow *window : qAsConst(joined)) {
        if (window != from && window->isVisible()) {
            order.append(window);
        }
    }
    if (from) {
        order.append(from);
    }
    if (order.isEmpty()) {
        return;
    }
    quitLast = order.last();
    for (const QPointer<MainWindow> &window : qAsConst(order)) {
        if (window && !window->close()) {
            break; // it asked the user, who chose to keep it
        }
    }
    quitLast = nullptr;
    qDeleteAll(keptWindows);
    keptWindows.clear();
}

bool Program::handOver(const QStringList &arguments, QString *why)
{
    delete single;
    const QString store =
        QFileInfo(QScopedPointer<QSettings>(openStore())->fileName()).absoluteFilePath();
    single = new SingleInstance(store, this);
    single->handler = [this](const QStringList &given) {
        const CommandLine line = parseCommandLine(given);
        if (line.action != CommandLine::Run) {
            return line.error.isEmpty() ? QStringLiteral("not a start") : line.error;
        }
        openWindows(line.options, line.ports);
        return QString();
    };
    const SingleInstance::Outcome outcome = single->start(arguments, why);
    if (outcome != SingleInstance::Listening) {
        delete single;
        single = nullptr;
    }
    return outcome == SingleInstance::HandedOver;
}

void Program::stopListening()
{
    delete single;
    single = nullptr;
}
