#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QScopedPointer>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

// Plays the serial device: the program opens the slave side (path()), the test reads
// and writes the master side. A kernel pseudo-terminal, so the port code runs for real.
class PtyDevice
{
public:
    PtyDevice()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            closeMaster();
            return;
        }
        slavePath = QString::fromLocal8Bit(::ptsname(master));
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        // Raw from the start, so nothing is echoed or translated before the port is opened.
        termios tio{};
        ::tcgetattr(master, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(master, TCSANOW, &tio);
    }

    ~PtyDevice() { closeMaster(); }
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;

    bool isValid() const { return master >= 0; }
    QString path() const { return slavePath; }
    int fd() const { return master; }

    // Writes everything, waiting while the kernel buffer is full.
    bool write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master, bytes.constData() + done, bytes.size() - done);
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                pollFor(POLLOUT, 5);
            }
        }
        return true;
    }

    // What the program has sent so far, without waiting.
    QByteArray readAvailable()
    {
        QByteArray out;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            out.append(buffer, int(n));
        }
        return out;
    }

    // Keeps the event loop running until `count` bytes came from the program or time is up.
    QByteArray readAtLeast(int count, int timeoutMs = 5000)
    {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (out.size() < count && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollFor(POLLIN, 5);
            out += readAvailable();
        }
        return out;
    }

    // Reads until `anchor` came `count` times or time is up; what was read goes back whole.
    QByteArray readUntil(const QByteArray &anchor, int count, int timeoutMs = 10000)
    {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (out.count(anchor) < count && timer.elapsed() < timeoutMs) {
            out += readAtLeast(1, 50);
        }
        return out;
    }

    // Line settings as the program left them on the slave side.
    termios attributes() const
    {
        termios tio{};
        ::tcgetattr(master, &tio);
        return tio;
    }

    // The rate the program set on the line (as the slave side's driver took it).
    speed_t outputSpeed() const
    {
        const termios tio = attributes();
        return ::cfgetospeed(&tio);
    }

    // The device goes away, as when a USB adapter is pulled.
    void closeMaster()
    {
        if (master >= 0) {
            ::close(master);
            master = -1;
        }
    }

private:
    void pollFor(short events, int timeoutMs)
    {
        pollfd p{master, events, 0};
        ::poll(&p, 1, timeoutMs);
    }

    int master = -1;
    QString slavePath;
};

// What the view says when the device goes away: a hung-up terminal fails with EIO.
inline QString disconnectedMessage()
{
    return QStringLiteral("Device disconnected (%1)").arg(QString::fromLocal8Bit(strerror(EIO)));
}

// A pseudo-terminal gets a new path each time, so a link in a temporary folder, pointed at
// each new one in turn, stands for the device node of an adapter that is replugged.
struct Board
{
    Board() { plug(); }

    void plug()
    {
        device.reset(new PtyDevice);
        if (!QFile::link(device->path(), link)) {
            qWarning("cannot link %s", qPrintable(link));
        }
    }

    void unplug()
    {
        QFile::remove(link);
        device->closeMaster();
    }

    QTemporaryDir folder;
    const QString link = folder.filePath(QStringLiteral("board"));
    QScopedPointer<PtyDevice> device;
};
