#include "logfile.h"

#include <QFileInfo>
#include <QTimer>

namespace {

// At 12 Mbaud this is written about 20 times a second.
constexpr int flushBytes = 64 * 1024;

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

bool LogFile::start(const QString &path, bool append)
{
    stop();
    file.setFileName(path);
    // Unbuffered: a write that fails (a full disk) must say so at once, not at close.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered
        | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!file.open(mode)) {
        return false;
    }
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
    if (!file.isOpen()) {
        return;
    }
    // A file deleted while open takes writes without complaint, into a file nobody can read.
    if (!QFileInfo::exists(file.fileName())) {
        fail(tr("Logging to %1 stopped: the file was removed").arg(file.fileName()));
        return;
    }
    if (waiting.isEmpty()) {
        return;
    }
    const qint64 done = file.write(waiting);
    if (done != waiting.size()) {
        fail(tr("Logging to %1 stopped: %2").arg(file.fileName(), file.errorString()));
        return;
    }
    writtenBytes += done;
    waiting.clear();
    emit writtenChanged(writtenBytes);
}

void LogFile::fail(const QString &reason)
{
    waiting.clear();
    flushTimer->stop();
    file.close();
    emit failed(reason);
}
