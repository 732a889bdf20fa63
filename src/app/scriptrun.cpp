#include "scriptrun.h"

#include "commandline.h"

#include <QCoreApplication>

#include <cstdio>

#ifdef TARNWICK_NO_SCRIPT

int runScript(const CommandLine &)
{
    std::fputs("tarnwick: this build was made without Lua: it runs no scripts\n", stderr);
    return 1;
}

#else

#include "session.h"
#include "sessionscript.h"
#include "sessionstate.h"
#include "settings.h"

#include <QEventLoop>
#include <QScopedPointer>
#include <QSettings>
#include <QSocketNotifier>

#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

enum Status { ScriptFailed = 2, PortFailed = 3, Interrupted = 130, Terminated = 143 };

// SIGINT and SIGTERM, turned into a call on the event loop, where the script can be stopped
// and the port closed.
class Signals : public QObject
{
    Q_OBJECT

public:
    Signals()
    {
#ifdef Q_OS_UNIX
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pipe) != 0) {
            return;
        }
        ::fcntl(pipe[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(pipe[1], F_SETFD, FD_CLOEXEC);
        ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
        notifier = new QSocketNotifier(pipe[1], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            unsigned char number = 0;
            if (::read(pipe[1], &number, 1) == 1) {
                emit caught(number == SIGINT ? Interrupted : Terminated);
            }
        });
        struct sigaction action = {};
        action.sa_handler = &Signals::handle;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
#elif defined(Q_OS_WIN)
        ::SetConsoleCtrlHandler(&Signals::handle, TRUE);
#endif
        self = this;
    }

    ~Signals() override
    {
        self = nullptr;
#ifdef Q_OS_UNIX
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        ::close(pipe[0]);
        ::close(pipe[1]);
#elif defined(Q_OS_WIN)
        ::SetConsoleCtrlHandler(&Signals::handle, FALSE);
#endif
    }

signals:
    void caught(int status);

private:
#ifdef Q_OS_UNIX
    // Only what is safe in a signal handler: a write.
    static void handle(int number)
    {
        const unsigned char byte = static_cast<unsigned char>(number);
        if (self && ::write(self->pipe[0], &byte, 1) < 0) {
            // nothing to be done about it here
        }
    }
    int pipe[2] = {-1, -1};
    QSocketNotifier *notifier = nullptr;
#elif defined(Q_OS_WIN)
    // Called on a thread of its own: the event loop takes it over.
    static BOOL WINAPI handle(DWORD event)
    {
        Signals *target = self;
        if (!target) {
            return FALSE;
        }
        const int status = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? Interrupted
                                                                                 : Terminated;
        QMetaObject::invokeMethod(target, [target, status] { emit target->caught(status); },
                                  Qt::QueuedConnection);
        return TRUE;
    }
#endif
    static Signals *self;
};

Signals *Signals::self = nullptr;

void printLine(FILE *stream, const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fputc('\n', stream);
    // Standard output and standard error interleave in the order things happened.
    std::fflush(stream);
}

} // namespace

int runScript(const CommandLine &line)
{
    QScopedPointer<QSettings> store(openSettingsStore(Detect));
    Session session;
    session.restore(*store);
    if (line.options.baud > 0) {
        session.chooseBaudRate(line.options.baud);
    }
    const QString port =
        line.options.port.isEmpty() ? readSessionState(*store).port : line.options.port;
    store.reset();

    QObject::connect(&session, &Session::message, [](const QString &text) {
        QString paragraph = text;
        while (paragraph.endsWith(QLatin1Char('\n'))) {
            paragraph.chop(1);
        }
        printLine(stderr, paragraph.toLocal8Bit());
    });
    SessionScript *script = session.script();
    QObject::connect(script, &SessionScript::printed,
                     [](const QByteArray &text) { printLine(stdout, text); });
    session.readOnArrival();

    // A script that does not compile sends nothing, and leaves the port alone too.
    if (!script->load(line.script, line.script)) {
        return ScriptFailed;
    }
    int status = -1;
    QEventLoop loop;
    Signals watcher;
    // A running script is stopped, and ends the loop once it says so. One loop for both: a
    // script whose end comes in the same pass as the signal has no later word to wait for.
    QObject::connect(&watcher, &Signals::caught, &loop, [&](int number) {
        status = number;
        if (script->isRunning()) {
            script->stop();
        } else {
            loop.quit();
        }
    });

    // A port that does not open ends the run, rather than being waited for; once open, one
    // that goes away is waited for as the settings say.
    const bool reconnect = session.reconnects();
    session.setReconnect(false);
    QObject::connect(&session, &Session::stateChanged, &loop, [&] {
        if (!session.isOpening() && status < 0) {
            loop.quit();
        }
    });
    session.open(port);
    if (session.isOpening()) {
        loop.exec(); // a server is being connected to
    }
    QObject::disconnect(&session, &Session::stateChanged, &loop, nullptr);
    if (status >= 0) {
        return status;
    }
    if (!session.isOpen()) {
        return PortFailed;
    }
    session.setReconnect(reconnect);

    QObject::connect(script, &SessionScript::runningChanged, &loop, [&](bool running) {
        if (!running) {
            loop.quit();
        }
    });
    script->run();
    loop.exec();
    if (status < 0) {
        status = script->outcome() == Script::Failed ? ScriptFailed : script->exitCode();
    }
    session.close();
    return status;
}

#include "scriptrun.moc"

#endif
