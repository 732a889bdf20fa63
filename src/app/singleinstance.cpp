#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QtEndian>

#ifdef Q_OS_UNIX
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

// The folder only this user may write to when there is one; the name holds the user anyway.
QString socketFolder()
{
#ifdef Q_OS_UNIX
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat info;
    if (!runtime.isEmpty() && ::stat(QFile::encodeName(runtime).constData(), &info) == 0
        && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) {
        return runtime;
    }
#endif
    return QDir::tempPath();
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
#ifdef Q_OS_UNIX
    name = socketFolder() + QLatin1Char('/') + base;
#else
    name = base;
#endif
}

SingleInstance::~SingleInstance()
{
    stop();
}

SingleInstance::Outcome SingleInstance::start(const QStringList &arguments, QString *why)
{
    // Two starts at once must not both find no one and both listen.
    const QString lockPath =
        QDir(socketFolder()).filePath(QFileInfo(name).fileName() + QStringLiteral(".lock"));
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
    QLocalServer::removeServer(name);
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        *why = QStringLiteral("could not listen on %1: %2").arg(name, server->errorString());
        delete server;
        server = nullptr;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::stop()
{
    delete server; // closing removes the socket file
    server = nullptr;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setReadBufferSize(headerSize + requestLimit);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        QTimer::singleShot(idleTimeout, socket, [socket] { socket->abort(); });
    }
}

void SingleInstance::read(QLocalSocket *socket)
{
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
