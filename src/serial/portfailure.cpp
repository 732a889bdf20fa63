#include "portfailure.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <termios.h>
#endif

bool deviceGone(const QSerialPort &port, QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::ResourceError) {
        return true;
    }
    if (error != QSerialPort::ReadError) {
        return false;
    }
#ifdef Q_OS_UNIX
    // A line that was hung up reads as empty forever; the kernel flags it on the descriptor.
    pollfd descriptor{port.handle(), POLLIN, 0};
    return ::poll(&descriptor, 1, 0) == 1
        && (descriptor.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    // Without a descriptor to ask, a failed read counts as the device gone; one click reopens.
    Q_UNUSED(port);
    return true;
#endif
}

// A read that finds the line hung up returns nothing rather than failing, and QSerialPort then
// reports whatever errno an earlier call left ("Inappropriate ioctl for device" from the modem
// lines, or "Unknown error"); a write racing the unplug may report "Resource temporarily
// unavailable". The line itself is asked instead: a hung-up terminal fails every request
// with the system's reason.
QString disconnectedText(const QSerialPort &port, QSerialPort::SerialPortError error)
{
    QString reason;
#ifdef Q_OS_UNIX
    termios attributes{};
    if (port.handle() >= 0 && ::tcgetattr(port.handle(), &attributes) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
    }
#endif
    if (reason.isEmpty() && error == QSerialPort::ResourceError) {
        reason = port.errorString();
    }
    return reason.isEmpty() ? QStringLiteral("Device disconnected")
                            : QStringLiteral("Device disconnected (%1)").arg(reason);
}
