/*
 * Presents a local and a network port as one device. The port name decides which is current, and
 * opening, reading, writing and control lines go to that one. This object keeps a QIODevice open
 * state of its own, which has to follow the current port's, since QIODevice checks it before
 * readData() and writeData() are reached.
 */
#include "anyport.h"

#include "portname.h"

AnyPort::AnyPort(QObject *parent)
    : Port(parent)
{
    follow(&local);
    follow(&network);
}

AnyPort::~AnyPort()
{
    close();
}

// What the port in use says is said by this one; the other kind is closed and quiet.
void AnyPort::follow(Port *port)
{
    connect(port, &QIODevice::readyRead, this, &QIODevice::readyRead);
    connect(port, &QIODevice::bytesWritten, this, &QIODevice::bytesWritten);
    connect(port, &Port::modemLinesChanged, this, &Port::modemLinesChanged);
    connect(port, &Port::notice, this, &Port::notice);
    // Settings reach the idle port too, so its confirmations and errors are held back here.
    connect(port, &Port::lineConfirmed, this, [this, port] {
        if (port == current) {
            emit lineConfirmed();
        }
    });
    connect(port, &Port::errorOccurred, this, [this, port](Error error) {
        if (port == current) {
            setError(error, port->errorString());
        }
    });
    connect(port, &Port::opened, this, [this, port] {
        if (port == current) {
            // Opened before the signal, so that listeners find this device open. Unbuffered keeps
            // a second read buffer from building up here.
            QIODevice::open(port->openMode() | Unbuffered);
            emit opened();
        }
    });
}

void AnyPort::setPortName(const QString &name)
{
    // The kind stays fixed while a port is open or opening.
    if (!isOpen() && !isOpening()) {
        current = PortName::isNetwork(name) ? static_cast<Port *>(&network) : &local;
    }
    current->setPortName(name);
}

bool AnyPort::open(OpenMode mode)
{
    if (!current->open(mode)) {
        return false; // the error came through already
    }
    Port::clearError();
    // A port still connecting is not open yet; its opened() signal completes this later.
    if (current->isOpen()) {
        QIODevice::open(current->openMode() | Unbuffered);
    }
    return true;
}

void AnyPort::close()
{
    if (isOpen()) {
        QIODevice::close();
    }
    // Called even when this device is not open, to end an attempt still under way.
    current->close();
}

void AnyPort::clearError()
{
    current->clearError();
    Port::clearError();
}

// The idle port gets the value for a later switch, but only the current one's result counts.
template<typename Value>
bool AnyPort::setBoth(bool (Port::*setter)(Value), Value value)
{
    Port *other = current == &local ? static_cast<Port *>(&network) : &local;
    (other->*setter)(value);
    return (current->*setter)(value);
}

bool AnyPort::setBaudRate(qint32 rate)
{
    return setBoth(&Port::setBaudRate, rate);
}

bool AnyPort::setDataBits(DataBits bits)
{
    return setBoth(&Port::setDataBits, bits);
}

bool AnyPort::setParity(Parity parity)
{
    return setBoth(&Port::setParity, parity);
}

bool AnyPort::setStopBits(StopBits bits)
{
    return setBoth(&Port::setStopBits, bits);
}

bool AnyPort::setFlowControl(FlowControl flow)
{
    return setBoth(&Port::setFlowControl, flow);
}

bool AnyPort::setDataTerminalReady(bool on)
{
    return current->setDataTerminalReady(on);
}

bool AnyPort::setRequestToSend(bool on)
{
    return current->setRequestToSend(on);
}

qint64 AnyPort::readData(char *data, qint64 maxSize)
{
    return current->read(data, maxSize);
}

qint64 AnyPort::writeData(const char *data, qint64 size)
{
    const qint64 written = current->write(data, size);
    if (written < 0) {
        setErrorString(current->errorString());
    }
    return written;
}
