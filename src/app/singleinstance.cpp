#include "singleinstance.h"

#include "locallistener.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QByteArray magic = QByteArrayLiteral("TWK1");
constexpr int headerSize = 8; // the magic and the payload's length
const QByteArray accepted = QByteArrayLiteral("OK\n");
// A start waits this long for the running program; a hung one must not hold it forever.
constexpr int connectTimeout = 5000;
constexpr int answerTimeout = 20000;
// A peer that connects and says nothing is let go after this.
constexpr int idleTimeout = 30000;

QString userKey()
{
#ifdef Q_OS_UNIX
    return QString::number(::geteuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

#ifdef Q_OS_UNIX
// Why `path` is no folder that only this user can put things in, or nothing. A folder of
// this user's that others may write to is closed to them first.
QString untrustedFolder(const QString &path)
{
    const int folder = ::open(QFile::encodeName(path).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
            return S_ISLNK(info.st_mode) ? QStringLiteral("%1 is a link").arg(path)
                                         : QStringLiteral("%1 is not a folder").arg(path);
        }
        return QStringLiteral("cannot open %1").arg(path);
    }
    struct stat info;
    QString problem;
    if (::fstat(folder, &info) != 0) {
        problem = QStringLiteral("cannot open %1").arg(path);
    } else if (info.st_uid != ::geteuid()) {
        problem = QStringLiteral("%1 belongs to another user").arg(path);
    } else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::fchmod(folder, S_IRWXU) != 0) {
        problem = QStringLiteral("others may write to %1").arg(path);
    }
    ::close(folder);
    return problem;
}
#endif

// The folder that only this user may write to, so that nothing in it is another user's to
// plant: the session's runtime folder, or one of the program's own in the temporary folder.
// Its name there is predictable, so it is made private and checked before it is believed.
QString socketFolder(QString *problem)
{
#ifdef Q_OS_UNIX
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && untrustedFolder(runtime).isEmpty()) {
        return runtime;
    }
    const QString own = QDir::tempPath() + QStringLiteral("/tarnwick-") + userKey();
    ::mkdir(QFile::encodeName(own).constData(), S_IRWXU);
    *problem = untrustedFolder(own);
    return problem->isEmpty() ? own : QString();
#else
    Q_UNUSED(problem)
    return QDir::tempPath();
#endif
}

// Why the file at `path` is no socket this user's program left, or nothing (also when
// there is no file).
QString foreignFile(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return QString();
    }
    if (!S_ISSOCK(info.st_mode)) {
        return QStringLiteral("%1 is not a socket").arg(path);
    }
    if (info.st_uid != ::geteuid()) {
        return QStringLiteral("%1 belongs to another user").arg(path);
    }
#else
    Q_UNUSED(path)
#endif
    return QString();
}

// The arguments in UTF-8, each ended by a zero byte, which no argument can hold. A count up
// front would be a number to distrust; QDataStream's list reserves room for whatever it says.
QByteArray frame(const QStringList &arguments)
{
    QByteArray payload;
    for (const QString &argument : arguments) {
        payload += argument.toUtf8() + '\0';
    }
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), length.data());
    return magic + length + payload;
}

} // namespace

SingleInstance::SingleInstance(const QString &key, QObject *parent)
    : QObject(parent)
{
    const QByteArray hash = QCryptographicHash::hash((userKey() + QLatin1Char('\n') + key).toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(16);
    const QString base = QStringLiteral("tarnwick-%1-%2").arg(userKey(), QLatin1String(hash));
    const QString folder = socketFolder(&folderProblem);
#ifdef Q_OS_UNIX
    name = folder.isEmpty() ? QString() : folder + QLatin1Char('/') + base;
#else
    name = base;
#endif
    lockPath = folder.isEmpty() ? QString()
                                : folder + QLatin1Char('/') + base + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance()
{
    stop();
}

SingleInstance::Outcome SingleInstance::start(const QStringList &arguments, QString *why)
{
    if (!folderProblem.isEmpty()) {
        *why = folderProblem;
        return Alone;
    }
    // Two starts at once must not both find no one and both listen. Only this user's starts
    // can hold the lock, in a folder of this user's own.
    QLockFile lock(lockPath);
    if (!lock.tryLock(connectTimeout + answerTimeout)) {
        *why = lock.error() == QLockFile::LockFailedError
            ? QStringLiteral("another start holds %1").arg(lockPath)
            : QStringLiteral("could not create %1").arg(lockPath);
        return Alone;
    }
    const QString foreign = foreignFile(name);
    if (!foreign.isEmpty()) {
        *why = foreign;
        return Alone;
    }
    const QByteArray request = frame(arguments);
    if (request.size() - headerSize > requestLimit) {
        *why = QStringLiteral("the command line is too long to hand over");
        // Another program may run: this one must not take its socket.
        return Alone;
    }
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(connectTimeout)) {
        if (socket.error() != QLocalSocket::ServerNotFoundError
            && socket.error() != QLocalSocket::ConnectionRefusedError) {
            *why = socket.errorString();
            return Alone;
        }
        // No one listens: the socket, if any, was left by a run that crashed.
        return listen(why) ? Listening : Alone;
    }
    socket.write(request);
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() < 4096
           && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(answerTimeout))) {
        answer += socket.readAll();
    }
    if (answer == accepted) {
        return HandedOver;
    }
    *why = answer.isEmpty() ? QStringLiteral("the running Tarnwick did not answer")
                            : QStringLiteral("the running Tarnwick refused: ")
                                  + QString::fromUtf8(answer).trimmed();
    return Alone;
}

bool SingleInstance::listen(QString *why)
{
    listener = new LocalListener(this);
    if (!listener->listen(name)) {
        *why = QStringLiteral("could not listen on %1: %2").arg(name, listener->errorString());
        delete listener;
        listener = nullptr;
        return false;
    }
    connect(listener, &LocalListener::connected, this, &SingleInstance::accept);
    connect(listener, &LocalListener::exhausted, this, &SingleInstance::dropOldest);
    return true;
}

void SingleInstance::stop()
{
    delete listener; // closing removes the socket file
    listener = nullptr;
}

void SingleInstance::accept(QLocalSocket *socket)
{
    if (connections.size() >= connectionLimit) {
        dropOldest();
    }
    socket->setParent(this);
    socket->setReadBufferSize(headerSize + requestLimit);
    connections.append(socket);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this, socket] { connections.removeOne(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    QTimer::singleShot(idleTimeout, socket, [socket] { socket->abort(); });
}

// The peer that said nothing for longest goes, to make room for one that may.
void SingleInstance::dropOldest()
{
    if (connections.isEmpty()) {
        return;
    }
    QLocalSocket *oldest = connections.takeFirst();
    oldest->abort();
    // Its descriptor is needed now, not once the event loop comes round.
    delete oldest;
}

void SingleInstance::read(QLocalSocket *socket)
{
    const int heard = connections.indexOf(socket);
    if (heard >= 0) {
        connections.move(heard, connections.size() - 1);
    }
    if (socket->bytesAvailable() < headerSize) {
        return;
    }
    const QByteArray header = socket->peek(headerSize);
    const quint32 length = qFromBigEndian<quint32>(header.constData() + magic.size());
    if (!header.startsWith(magic) || length > quint32(requestLimit)) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < headerSize + qint64(length)) {
        return;
    }
    socket->read(headerSize);
    const QByteArray payload = socket->read(length);
    QStringList arguments =
        QString::fromUtf8(payload.constData(), payload.size()).split(QChar(0));
    const bool complete = payload.endsWith('\0');
    arguments.removeLast(); // what follows the last zero
    QString refusal;
    if (!complete || arguments.isEmpty()) {
        refusal = QStringLiteral("damaged request");
    } else if (handler) {
        refusal = handler(arguments);
    }
    socket->write(refusal.isEmpty() ? accepted
                                    : QStringLiteral("%1\n").arg(refusal.simplified()).toUtf8());
    socket->disconnectFromServer();
}
