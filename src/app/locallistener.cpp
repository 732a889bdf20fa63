/*
 * Accepts connections from other processes of this user and passes each on as a QLocalSocket
 * through connected(). On Unix it makes the socket calls itself: listen() sets up the path and a
 * notifier, and the event loop then calls acceptOne() while a connection waits. A shortage of
 * descriptors switches that notifier off until pauseTimer turns it on again. Elsewhere a
 * QLocalServer does the work. Both listen() and the destructor go through close(), so an object
 * holds one listening socket at most.
 */
#include "locallistener.h"

#include <QLocalSocket>

#ifdef Q_OS_UNIX
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#else
#include <QLocalServer>
#endif

#ifdef Q_OS_UNIX

namespace {

// Reads errno, so it has to run before another call can change it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A descriptor that no program started later inherits.
int acceptConnection(int listening)
{
#ifdef Q_OS_LINUX
    // The flag is set within the accept itself, so a program started by another thread finds no
    // moment to inherit the descriptor.
    return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
#else
    const int accepted = ::accept(listening, nullptr, nullptr);
    if (accepted >= 0) {
        ::fcntl(accepted, F_SETFD, FD_CLOEXEC);
    }
    return accepted;
#endif
}

} // namespace

LocalListener::LocalListener(QObject *parent)
    : QObject(parent)
    , pauseTimer(new QTimer(this))
{
    pauseTimer->setSingleShot(true);
    pauseTimer->setInterval(1000);
    connect(pauseTimer, &QTimer::timeout, this, [this] {
        if (notifier) {
            notifier->setEnabled(true);
        }
    });
}

LocalListener::~LocalListener()
{
    close();
}

bool LocalListener::listen(const QString &name)
{
    close();
    const QByteArray file = QFile::encodeName(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Counted in encoded bytes, with room for the closing zero that the zeroed address supplies:
    // where sun_path has 108 bytes, as on Linux, 107 fit and 108 are refused.
    if (file.size() >= int(sizeof address.sun_path)) {
        error = QStringLiteral("the path is too long for a socket");
        return false;
    }
    std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (listening < 0) {
        error = systemError();
        return false;
    }
    ::fcntl(listening, F_SETFD, FD_CLOEXEC);
    ::fcntl(listening, F_SETFL, ::fcntl(listening, F_GETFL) | O_NONBLOCK);
    ::unlink(file.constData());
    // Nobody can connect before listen(), so the mode is set in time.
    if (::bind(listening, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::chmod(file.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(listening, 64) != 0) {
        // Taken first, as the clean-up below may set errno anew.
        error = systemError();
        ::close(listening);
        ::unlink(file.constData());
        return false;
    }
    // Set only after every step worked: after a failure it stays -1, and close() then leaves the
    // path alone.
    descriptor = listening;
    path = name;
    notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &LocalListener::acceptOne);
    return true;
}

void LocalListener::close()
{
    // The notifier must go before the descriptor it watches is closed, since the system may give
    // that number to another file.
    delete notifier;
    notifier = nullptr;
    pauseTimer->stop();
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
        ::unlink(QFile::encodeName(path).constData());
    }
}

void LocalListener::acceptOne()
{
    int accepted = acceptConnection(descriptor);
    if (accepted < 0 && (errno == EMFILE || errno == ENFILE)) {
        emit exhausted();
        // Works only if a directly connected receiver has freed a descriptor by now.
        accepted = acceptConnection(descriptor);
    }
    if (accepted < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // The newcomer waits in the queue; asking again at once would only spin.
            notifier->setEnabled(false);
            pauseTimer->start();
        }
        return; // gone again before it was taken, or nobody there: nothing to do
    }
    auto *socket = new QLocalSocket(this);
    // Once this succeeds the socket owns the descriptor; until then it has to be closed here.
    if (!socket->setSocketDescriptor(accepted)) {
        ::close(accepted);
        delete socket;
        return;
    }
    emit connected(socket);
}

#else

LocalListener::LocalListener(QObject *parent)
    : QObject(parent)
{
}

LocalListener::~LocalListener()
{
    close();
}

bool LocalListener::listen(const QString &name)
{
    close();
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        error = server->errorString();
        delete server;
        server = nullptr;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied until it
        // returns null.
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            // A pending socket is the server's child and would be deleted with it in close().
            socket->setParent(this);
            emit connected(socket);
        }
    });
    return true;
}

void LocalListener::close()
{
    delete server;
    server = nullptr;
}

#endif
