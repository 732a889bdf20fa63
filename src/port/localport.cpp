#include "localport.h"

#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Whether an error of an open port means its device has gone (unplugged, or the other end
// of a pseudo-terminal closed), so that the port can only be closed.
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

// Why the port did not open, in words that say what to do about it. A port that another
// program holds fails as a permission error ("Permission error while locking the device"
// for its lock file, or busy for its exclusive open), though the user may use the device.
QString openFailure(const QSerialPort &port)
{
#ifdef Q_OS_UNIX
    if (port.error() == QSerialPort::PermissionError) {
        // The serial port names a device under /dev by its name alone.
        const QString name = port.portName();
        const bool whole = name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./"))
            || name.startsWith(QLatin1String("../"));
        const QString path = whole ? name : QStringLiteral("/dev/") + name;
        if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0) {
            return QStringLiteral("Another program holds the port");
        }
    }
#endif
    return port.errorString();
}

} // namespace

LocalPort::LocalPort(QObject *parent)
    : Port(parent)
{
    connect(&serial, &QSerialPort::readyRead, this, &QIODevice::readyRead);
    connect(&serial, &QSerialPort::bytesWritten, this, &QIODevice::bytesWritten);
    connect(&serial, &QSerialPort::errorOccurred, this, &LocalPort::serialFailed);
}

LocalPort::~LocalPort()
{
    close();
}

bool LocalPort::open(OpenMode mode)
{
    muted = true;
    const bool ok = serial.open(mode);
    muted = false;
    if (!ok) {
        setError(serial.error() == QSerialPort::PermissionError ? PermissionError
                 : serial.error() == QSerialPort::DeviceNotFoundError ? NotFoundError
                                                                      : OpenError,
                 openFailure(serial));
        return false;
    }
    Port::clearError();
    const bool opened = QIODevice::open(mode | Unbuffered);
    emit lineConfirmed();
    return opened;
}

void LocalPort::close()
{
    // The port says it closes while the line can still be told things (the end of a break).
    if (isOpen()) {
        QIODevice::close();
    }
    serial.close();
}

void LocalPort::serialFailed(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || muted) {
        return;
    }
    if (isOpen() && deviceGone(serial, error)) {
        setError(GoneError, disconnectedText(serial, error));
        return;
    }
    Error ours = OtherError;
    if (error == QSerialPort::WriteError) {
        ours = WriteError;
    } else if (error == QSerialPort::ReadError) {
        ours = ReadError;
    } else if (error == QSerialPort::UnsupportedOperationError) {
        ours = UnsupportedError;
    }
    setError(ours, serial.errorString());
}

void LocalPort::clearError()
{
    serial.clearError();
    Port::clearError();
}

bool LocalPort::setDataBits(DataBits bits)
{
    return confirm(serial.setDataBits(QSerialPort::DataBits(bits)));
}

bool LocalPort::setParity(Parity parity)
{
    return confirm(serial.setParity(QSerialPort::Parity(parity)));
}

bool LocalPort::setStopBits(StopBits bits)
{
    return confirm(serial.setStopBits(QSerialPort::StopBits(bits)));
}

bool LocalPort::setFlowControl(FlowControl flow)
{
    return confirm(serial.setFlowControl(QSerialPort::FlowControl(flow)));
}

bool LocalPort::modemLines(ModemLineSet *lines)
{
    serial.clearError();
    muted = true;
    const QSerialPort::PinoutSignals read = serial.pinoutSignals();
    muted = false;
    if (serial.error() != QSerialPort::NoError) {
        clearError(); // a pseudo-terminal cannot tell: nothing went wrong with the line
        return false;
    }
    ModemLineSet out;
    out.setFlag(ClearToSend, read.testFlag(QSerialPort::ClearToSendSignal));
    out.setFlag(DataSetReady, read.testFlag(QSerialPort::DataSetReadySignal));
    out.setFlag(CarrierDetect, read.testFlag(QSerialPort::DataCarrierDetectSignal));
    out.setFlag(RingIndicator, read.testFlag(QSerialPort::RingIndicatorSignal));
    *lines = out;
    return true;
}

bool LocalPort::setBaudRate(qint32 rate)
{
    return confirm(serial.setBaudRate(rate));
}

// What the driver took is what the line runs with.
bool LocalPort::confirm(bool taken)
{
    if (taken && isOpen()) {
        emit lineConfirmed();
    }
    return taken;
}

qint64 LocalPort::readData(char *data, qint64 maxSize)
{
    return serial.read(data, maxSize);
}

qint64 LocalPort::writeData(const char *data, qint64 size)
{
    const qint64 written = serial.write(data, size);
    if (written < 0) {
        setErrorString(serial.errorString());
    }
    return written;
}

QList<SystemPort> LocalPort::systemPorts()
{
    QList<SystemPort> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        ports.append({info.portName(), info.description()});
    }
    return ports;
}
