#include "logfile.h"

#include <QFileInfo>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// At 12 Mbaud this is written about 20 times a second.
constexpr int flushBytes = 64 * 1024;
// What a pipe whose reader does not keep up may hold back before logging gives up on it.
constexpr int mostWaiting = 64 * 1024 * 1024;

#ifdef Q_OS_UNIX
QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}
#endif

} // namespace

LogFile::LogFile(QObject *parent)
    : QObject(parent)
    , flushTimer(new QTimer(this))
{
    flushTimer->setInterval(1000);
    connect(flushTimer, &QTimer::timeout, this, &LogFile::flush);
}

LogFile::~LogFile()
{
    stop();
}

bool LogFile::start(const QString &name, bool append)
{
    stop();
    error.clear();
    path = name;
    file.setFileName(path);
#ifdef Q_OS_UNIX
    // Without a reader, opening a pipe would wait for one, and the window with it. Opened
    // without blocking, a pipe nobody reads fails at once, and a full pipe takes nothing
    // rather than stopping the window.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : O_TRUNC),
                          0666);
    if (fd < 0) {
        const int code = errno;
        struct stat named{};
        const bool pipe = ::stat(QFile::encodeName(path).constData(), &named) == 0
            && S_ISFIFO(named.st_mode);
        error = code == ENXIO && pipe ? tr("Nothing reads from it") : systemError(code);
        return false;
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        error = file.errorString();
        ::close(fd);
        return false;
    }
#else
    // Unbuffered: a write that fails (a full disk) must say so at once, not at close.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered
        | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!file.open(mode)) {
        error = file.errorString();
        return false;
    }
#endif
    writtenBytes = 0;
    waiting.clear();
    flushTimer->start();
    emit writtenChanged(writtenBytes);
    return true;
}

void LogFile::write(const QByteArray &bytes)
{
    if (!file.isOpen()) {
        return;
    }
    waiting += bytes;
    if (waiting.size() >= flushBytes) {
        flush();
    }
}

void LogFile::stop()
{
    if (!file.isOpen()) {
        return;
    }
    flush();
    flushTimer->stop();
    file.close();
}

void LogFile::flush()
{
    if (!file.isOpen() || !isStillOpenedFile()) {
        return;
    }
    // A write may take a part (a full disk, a full pipe); the next one tells why it stopped.
    qint64 done = 0;
    QString reason;
    while (done < waiting.size()) {
#ifdef Q_OS_UNIX
        const ssize_t written = ::write(file.handle(), waiting.constData() + done,
                                        size_t(waiting.size() - done));
        if (written < 0) {
            const int code = errno;
            if (code == EINTR) {
                continue;
            }
            if (code != EAGAIN && code != EWOULDBLOCK) {
                reason = code == EPIPE ? tr("its reader went away") : systemError(code);
            }
            break;
        }
#else
        const qint64 written = file.write(waiting.constData() + done, waiting.size() - done);
        if (written < 0) {
            reason = file.errorString();
            break;
        }
#endif
        done += written;
    }
    waiting.remove(0, int(done));
    writtenBytes += done;
    if (done > 0) {
        emit writtenChanged(writtenBytes);
    }
    if (reason.isEmpty() && waiting.size() > mostWaiting) {
        reason = tr("its reader does not keep up");
    }
    if (!reason.isEmpty()) {
        fail(tr("Logging to %1 stopped: %2").arg(path, reason));
    }
}

// A file deleted while open takes writes without complaint, into a file nobody can read; so
// does one deleted and made anew under the same name.
bool LogFile::isStillOpenedFile()
{
#ifdef Q_OS_UNIX
    struct stat named{};
    struct stat opened{};
    if (::stat(QFile::encodeName(path).constData(), &named) != 0) {
        fail(tr("Logging to %1 stopped: the file was removed").arg(path));
        return false;
    }
    if (::fstat(file.handle(), &opened) == 0
        && (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)) {
        fail(tr("Logging to %1 stopped: the file was replaced").arg(path));
        return false;
    }
#else
    if (!QFileInfo::exists(path)) {
        fail(tr("Logging to %1 stopped: the file was removed").arg(path));
        return false;
    }
#endif
    return true;
}

void LogFile::fail(const QString &reason)
{
    waiting.clear();
    flushTimer->stop();
    file.close();
    emit failed(reason);
}
