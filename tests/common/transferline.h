#pragma once

#include "anyport.h"
#include "transfer.h"

#include <QFile>

// A transfer engine on the program's end of a line (a pseudo-terminal's slave side): the
// port's bytes go to feed(), what the engine puts out goes to the port.
class TransferLine
{
public:
    explicit TransferLine(const QString &path)
    {
        port.setPortName(path);
        port.open(QIODevice::ReadWrite);
    }

    bool isOpen() const { return port.isOpen(); }

    void attach(Transfer *transfer)
    {
        QObject::connect(&port, &QIODevice::readyRead, transfer,
                         [this, transfer] { transfer->feed(port.readAll()); });
        QObject::connect(transfer, &Transfer::output, &port,
                         [this](const QByteArray &data) { port.write(data); });
    }

private:
    AnyPort port;
};

// Writes `bytes` to `path` and returns the path; a failure shows in the test's output.
inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qWarning("cannot write %s", qPrintable(path));
    }
    return path;
}

// What `path` holds, or "(missing)".
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}
