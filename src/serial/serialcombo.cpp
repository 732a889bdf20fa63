#include "serialcombo.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include <future>

namespace {

std::future<QList<QSerialPortInfo>> &prefetchedPorts()
{
    static std::future<QList<QSerialPortInfo>> ports;
    return ports;
}

QList<QSerialPortInfo> availablePorts()
{
    std::future<QList<QSerialPortInfo>> &prefetched = prefetchedPorts();
    // A prefetched list serves once; later lists are fresh.
    return prefetched.valid() ? prefetched.get() : QSerialPortInfo::availablePorts();
}

} // namespace

void prefetchSerialPorts()
{
    prefetchedPorts() = std::async(std::launch::async, &QSerialPortInfo::availablePorts);
}

SerialCombo::SerialCombo(QWidget *parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("cbPort"));
    // The system's list leaves out pseudo-terminals and the stable /dev/serial/by-id links,
    // so a path can be typed; it is not added to the list.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    fill(QString());
}

QString SerialCombo::portWord() const
{
    // An item of the list starts with the port's name; a typed path that exists is taken
    // whole, for a link such as "/dev/my board" may hold a space.
    const QString text = currentText();
    if (text.contains(QLatin1Char(' ')) && QFileInfo::exists(text)) {
        return text;
    }
    return text.split(QLatin1Char(' ')).first();
}

QString SerialCombo::portPath() const
{
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\.\\") + portWord();
#else
    // QSerialPort takes a bare name (ttyUSB0) as well as a full path (/dev/pts/7).
    return portWord();
#endif
}

void SerialCombo::selectPort(const QString &name)
{
    for (int i = 0; i < count(); ++i) {
        if (itemText(i).contains(name)) {
            setCurrentIndex(i);
            return;
        }
    }
}

void SerialCombo::refresh()
{
    fill(portWord());
}

void SerialCombo::fill(const QString &keepPort)
{
    int restore = 0;
    clear();
    const auto ports = availablePorts();
    for (const QSerialPortInfo &info : ports) {
        addItem(info.portName() + QStringLiteral(" - ") + info.description());
        if (!keepPort.isEmpty() && info.portName() == keepPort) {
            restore = count() - 1;
        }
    }
    setCurrentIndex(restore);
}
