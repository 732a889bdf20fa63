#include "portfailure.h"

#ifdef Q_OS_UNIX
#include <poll.h>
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
