#include "filesender.h"

#include "port.h"

#include <QFileInfo>

namespace {

// Enough queued for the driver to keep the line busy between two events.
constexpr qint64 pieceSize = 16384;
constexpr qint64 queueLimit = 65536;

} // namespace

FileSender::FileSender(Port &port, QObject *parent)
    : QObject(parent)
    , port(port)
{
}

bool FileSender::start(const QString &fileName)
{
    if (isSending()) {
        error = tr("another file is being sent");
        return false;
    }
    if (!port.isOpen()) {
        error = tr("the port is not open");
        return false;
    }
    file.setFileName(fileName);
    if (!openFile(&file, &error)) {
        return false;
    }
    size = file.size();
    written = 0;
    handedOver = 0;
    error.clear();
    connect(&port, &QIODevice::bytesWritten, this, &FileSender::portWrote);
    connect(&port, &QIODevice::aboutToClose, this,
            [this] { finish(Failed, tr("the port closed")); });
    emit progressed(0, size);
    feed();
    return true;
}

bool FileSender::openFile(QFile *file, QString *error)
{
    // Opening a FIFO waits for a writer, and a device never ends: both would hold the window.
    const QFileInfo info(*file);
    if (info.exists() && !info.isFile()) {
        *error = tr("not a regular file");
        return false;
    }
    if (!file->open(QIODevice::ReadOnly)) {
        *error = file->errorString();
        return false;
    }
    if (file->size() <= 0) {
        file->close();
        *error = tr("the file is empty");
        return false;
    }
    return true;
}

void FileSender::cancel()
{
    if (!isSending()) {
        return;
    }
    // What waits in the port's queue would still go out long after the click.
    port.clearOutput();
    finish(Cancelled, QString());
}

void FileSender::portWrote(qint64 bytes)
{
    // Text sent from the send line meanwhile shares the queue; it is not the file's.
    written = qMin(written + bytes, handedOver);
    emit progressed(written, size);
    if (written >= size) {
        finish(Done, QString());
    } else {
        feed();
    }
}

void FileSender::feed()
{
    while (isSending() && handedOver < size && port.bytesToWrite() < queueLimit) {
        const QByteArray piece = file.read(qMin(pieceSize, size - handedOver));
        if (piece.isEmpty()) {
            finish(Failed, file.error() == QFileDevice::NoError ? tr("the file became shorter")
                                                                : file.errorString());
            return;
        }
        if (port.write(piece) != piece.size()) {
            finish(Failed, port.errorString());
            return;
        }
        handedOver += piece.size();
    }
}

void FileSender::finish(Outcome outcome, const QString &reason)
{
    if (!isSending()) {
        return;
    }
    disconnect(&port, nullptr, this, nullptr);
    file.close();
    error = reason;
    emit finished(outcome, written, reason);
}
