#pragma once

#include "ptydevice.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <signal.h>

// Plays the device with a real program of lrzsz (rb, rx, rz, sb, sx, sz) in a folder of its
// own: its standard input and output are joined to the master side of a pseudo-terminal by a
// relay in the test, which can damage one byte on the way or fall silent as a device that
// hangs does. Without a program the device takes everything and answers nothing.
// Start it once the program's port is open on path().
class LrzszDevice : public QObject
{
public:
    enum Direction { ToDevice, FromDevice };

    LrzszDevice()
    {
        QObject::connect(&program, &QProcess::readyReadStandardOutput, this,
                         &LrzszDevice::programWrote);
        QObject::connect(&program, &QProcess::readyReadStandardError, this,
                         [this] { errorText += program.readAllStandardError(); });
    }

    ~LrzszDevice() override
    {
        readable.reset();
        writable.reset();
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    bool isValid() const { return pty.isValid() && folder.isValid(); }
    QString path() const { return pty.path(); }
    // Where the program reads and writes its files.
    QString filePath(const QString &name) const { return folder.filePath(name); }
    QString folderPath() const { return folder.path(); }

    // Flips the bits of the byte at `offset` of what goes one way, once.
    void damage(Direction direction, qint64 offset) { damageAt[direction] = offset; }
    // Drops everything both ways once `count` bytes went to the device.
    void freezeAfter(qint64 count) { freezeAt = count; }

    // Starts the relay, and the program when one is given.
    bool start(const QString &name = QString(), const QStringList &arguments = {})
    {
        readable.reset(new QSocketNotifier(pty.fd(), QSocketNotifier::Read));
        QObject::connect(readable.data(), &QSocketNotifier::activated, this,
                         &LrzszDevice::deviceReadable);
        writable.reset(new QSocketNotifier(pty.fd(), QSocketNotifier::Write));
        writable->setEnabled(false);
        QObject::connect(writable.data(), &QSocketNotifier::activated, this,
                         &LrzszDevice::flush);
        return name.isEmpty() || startProgram(name, arguments);
    }

    // Starts the program on a relay already running.
    bool startProgram(const QString &name, const QStringList &arguments)
    {
        program.setWorkingDirectory(folder.path());
        program.start(name, arguments);
        return program.waitForStarted(10000);
    }

    // The device goes away, as when its cable is pulled.
    void goAway()
    {
        readable.reset();
        writable.reset();
        program.kill();
        program.waitForFinished(10000);
        pty.closeMaster();
    }

    // The device's program is told to stop: lrzsz cancels the transfer on its way out (sz
    // ignores SIGINT while it sends).
    void interrupt() { ::kill(pid_t(program.processId()), SIGTERM); }

    // Keeps the relay going until the program has ended or time is up.
    bool waitForExit(int timeoutMs = 30000)
    {
        if (program.state() != QProcess::NotRunning) {
            QEventLoop loop;
            QObject::connect(&program, qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
                             &loop, &QEventLoop::quit);
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return program.state() == QProcess::NotRunning;
    }
    int exitCode() const { return program.exitCode(); }
    QByteArray errors() const { return errorText; }
    // Everything that reached the device.
    QByteArray received() const { return toDevice; }
    qint64 sentCount() const { return count[FromDevice]; }

private:
    void pass(Direction direction, QByteArray *data)
    {
        const qint64 at = damageAt[direction] - count[direction];
        if (at >= 0 && at < data->size()) {
            (*data)[int(at)] = char(~(*data)[int(at)]);
            damageAt[direction] = -1;
        }
        count[direction] += data->size();
        if (freezeAt >= 0 && count[ToDevice] >= freezeAt) {
            data->clear();
        }
    }

    void deviceReadable()
    {
        QByteArray data(65536, Qt::Uninitialized);
        const ssize_t n = ::read(pty.fd(), data.data(), size_t(data.size()));
        if (n <= 0) {
            // No slave side open yet (or any more): look again in a moment rather than spin.
            if (n < 0 && errno == EAGAIN) {
                return;
            }
            readable->setEnabled(false);
            QTimer::singleShot(20, this, [this] {
                if (readable) {
                    readable->setEnabled(true);
                }
            });
            return;
        }
        data.resize(int(n));
        pass(ToDevice, &data);
        toDevice += data;
        if (program.state() == QProcess::Running && !data.isEmpty()) {
            program.write(data);
        }
    }

    void programWrote()
    {
        QByteArray data = program.readAllStandardOutput();
        pass(FromDevice, &data);
        pending += data;
        flush();
    }

    void flush()
    {
        while (!pending.isEmpty()) {
            const ssize_t n = ::write(pty.fd(), pending.constData(), size_t(pending.size()));
            if (n <= 0) {
                break;
            }
            pending.remove(0, int(n));
        }
        if (writable) {
            writable->setEnabled(!pending.isEmpty());
        }
    }

    PtyDevice pty;
    QTemporaryDir folder;
    QProcess program;
    QScopedPointer<QSocketNotifier> readable;
    QScopedPointer<QSocketNotifier> writable;
    QByteArray pending;
    QByteArray toDevice;
    QByteArray errorText;
    qint64 count[2] = {0, 0};
    qint64 damageAt[2] = {-1, -1};
    qint64 freezeAt = -1;
};
