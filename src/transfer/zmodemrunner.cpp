#include "zmodemrunner.h"

#include "xmodemframe.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// lrzsz itself ends a transfer on five CAN in a row.
constexpr int cancelLength = 5;

} // namespace

ZmodemRunner::ZmodemRunner(bool send, const QStringList &targets, QObject *parent)
    : Transfer(Zmodem, parent)
    , paths(targets)
    , process(new QProcess(this))
{
    sending = send;
    connect(process, &QProcess::readyReadStandardOutput, this, &ZmodemRunner::readOutput);
    connect(process, &QProcess::readyReadStandardError, this, &ZmodemRunner::readProgress);
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &ZmodemRunner::exited);
}

ZmodemRunner::~ZmodemRunner()
{
    disconnect(process, nullptr, this, nullptr);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
}

QString ZmodemRunner::program(bool send)
{
    return QStandardPaths::findExecutable(send ? QStringLiteral("sz") : QStringLiteral("rz"));
}

bool ZmodemRunner::start()
{
    if (sending) {
        QStringList arguments{QStringLiteral("--binary"), QStringLiteral("-vv")};
        for (const QString &name : paths) {
            const QFileInfo info(name);
            if (!info.isFile() || !info.isReadable()) {
                setErrorString(tr("%1: not a file that can be read").arg(info.fileName()));
                return false;
            }
            arguments << info.absoluteFilePath();
        }
        return run(arguments, QString());
    }
    const QString folder = paths.value(0);
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isWritable()) {
        setErrorString(tr("%1: not a folder that can be written").arg(folder));
        return false;
    }
    // -vvv is the level at which rz reports the bytes it has.
    return run({QStringLiteral("--binary"), QStringLiteral("--rename"), QStringLiteral("-vvv")},
               folder);
}

bool ZmodemRunner::run(const QStringList &arguments, const QString &folder)
{
    const QString path = program(sending);
    if (path.isEmpty()) {
        setErrorString(tr("%1 is not installed (package lrzsz)")
                           .arg(sending ? QStringLiteral("sz") : QStringLiteral("rz")));
        return false;
    }
    process->setWorkingDirectory(folder);
    process->start(path, arguments);
    if (!process->waitForStarted(10000)) {
        setErrorString(process->errorString());
        return false;
    }
    setRunning();
    return true;
}

void ZmodemRunner::feed(const QByteArray &data)
{
    if (!isRunning()) {
        return;
    }
    for (const char c : data) {
        cancelRun = c == Xmodem::CAN ? cancelRun + 1 : 0;
        if (cancelRun >= cancelLength) {
            deviceCancelled = true;
        }
    }
    process->write(data);
}

void ZmodemRunner::readOutput()
{
    const QByteArray data = process->readAllStandardOutput();
    if (isRunning()) {
        emit output(data);
    }
}

void ZmodemRunner::readProgress()
{
    progressText += process->readAllStandardError();
    // Progress is redrawn in place with carriage returns; every other line ends with a LF.
    for (;;) {
        const int cr = progressText.indexOf('\r');
        const int lf = progressText.indexOf('\n');
        const int end = cr < 0 ? lf : lf < 0 ? cr : qMin(cr, lf);
        if (end < 0) {
            break;
        }
        const QString line = QString::fromLocal8Bit(progressText.left(end)).trimmed();
        progressText.remove(0, end + 1);
        if (!line.isEmpty()) {
            progressLine(line);
        }
    }
}

void ZmodemRunner::progressLine(const QString &line)
{
    static const QRegularExpression file(QStringLiteral("^(Sending|Receiving): (.*)$"));
    static const QRegularExpression bytes(
        QStringLiteral("Bytes (Sent|received):\\s*(\\d+)(/\\s*(\\d+))?"));
    QRegularExpressionMatch match = file.match(line);
    if (match.hasMatch()) {
        endReceivedFile();
        beginFile(match.captured(2), -1);
        receivedFileOpen = !sending;
        return;
    }
    match = bytes.match(line);
    if (match.hasMatch()) {
        const qint64 done = match.captured(2).toLongLong();
        if (match.capturedLength(4) > 0) {
            advance(done, match.captured(4).toLongLong());
        } else if (sending) {
            // The line without a total is sz's last for a file.
            advance(done, done);
            reportFile(true, fileName(), done);
        }
        return;
    }
    lastLine = line;
}

// rz says nothing when a file is complete: the next file or the end of the batch tells.
void ZmodemRunner::endReceivedFile()
{
    if (receivedFileOpen) {
        receivedFileOpen = false;
        reportFile(false, fileName(), fileDone());
    }
}

void ZmodemRunner::exited(int code, QProcess::ExitStatus status)
{
    readProgress();
    if (!isRunning()) {
        return;
    }
    // rz ends with success when the sender cancels.
    if (deviceCancelled) {
        finish(CancelledByDevice);
    } else if (status == QProcess::NormalExit && code == 0) {
        endReceivedFile();
        finish(Done);
    } else {
        finish(Failed, lastLine.isEmpty() ? process->errorString() : lastLine);
    }
}

void ZmodemRunner::stopped(Outcome outcome)
{
    if (process->state() != QProcess::NotRunning) {
        process->kill();
    }
    // rz names a file only once it made it (under a new name if the old one was taken), so
    // what it leaves of a file it did not finish is its own.
    if (outcome != Done && receivedFileOpen) {
        receivedFileOpen = false;
        QFile::remove(QDir(process->workingDirectory()).filePath(fileName()));
    }
}
