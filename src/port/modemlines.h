#pragma once

#include <QSerialPort>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

// The modem lines the device drives (CTS, DSR, DCD, RI) as four marks for the status bar,
// read a few times a second while the port is open. Greyed while closed or when the driver
// cannot tell (a pseudo-terminal cannot): then nothing is read until the next open.
class ModemLines : public QWidget
{
    Q_OBJECT

public:
    // Fills in the lines; false when the driver could not report them.
    using Reader = std::function<bool(QSerialPort::PinoutSignals &lines)>;

    explicit ModemLines(QWidget *parent = nullptr);

    void setReader(Reader reader);
    void start();
    void stop();

private:
    void refresh();
    void showLines(QSerialPort::PinoutSignals lines, bool known);

    Reader reader;
    QTimer *refreshTimer = nullptr;
    QList<QPair<QLabel *, QSerialPort::PinoutSignal>> marks;
};
