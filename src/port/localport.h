#pragma once

#include "port.h"

#include <QSerialPort>

// A serial port the system lists, by its short name ("ttyUSB0").
struct SystemPort
{
    QString name;
    QString description;
};

// A serial port of this machine, on QSerialPort. The only place that knows QSerialPort.
class LocalPort : public Port
{
    Q_OBJECT

public:
    explicit LocalPort(QObject *parent = nullptr);
    ~LocalPort() override;

    // Slow on some systems (it asks every device): callers may run it on a thread.
    static QList<SystemPort> systemPorts();

    void setPortName(const QString &name) override { serial.setPortName(name); }
    QString portName() const override { return serial.portName(); }
    bool isOpening() const override { return false; }
    bool hasLineControl() const override { return true; }

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return serial.bytesAvailable(); }
    qint64 bytesToWrite() const override { return serial.bytesToWrite(); }

    bool setBaudRate(qint32 rate) override;
    qint32 baudRate() const override { return serial.baudRate(); }
    bool setDataBits(DataBits bits) override;
    DataBits dataBits() const override { return DataBits(serial.dataBits()); }
    bool setParity(Parity parity) override;
    Parity parity() const override { return Parity(serial.parity()); }
    bool setStopBits(StopBits bits) override;
    StopBits stopBits() const override { return StopBits(serial.stopBits()); }
    bool setFlowControl(FlowControl flow) override;
    FlowControl flowControl() const override { return FlowControl(serial.flowControl()); }
    bool setDataTerminalReady(bool on) override { return serial.setDataTerminalReady(on); }
    bool setRequestToSend(bool on) override { return serial.setRequestToSend(on); }
    bool setBreakEnabled(bool on) override { return serial.setBreakEnabled(on); }
    bool isBreakEnabled() const override { return serial.isBreakEnabled(); }
    bool clearOutput() override { return serial.clear(QSerialPort::Output); }
    bool modemLines(ModemLineSet *lines) override;
    bool reportsModemLines() const override { return false; }
    void clearError() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void serialFailed(QSerialPort::SerialPortError error);
    bool confirm(bool taken);

    QSerialPort serial;
    bool muted = false; // set while a caller reports the failure itself
};
