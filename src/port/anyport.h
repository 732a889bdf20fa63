#pragma once

#include "localport.h"
#include "networkport.h"

// The window's port: a local serial port, or a port on the network when its name is a
// network address. Settings given while closed reach whichever kind opens next.
class AnyPort : public Port
{
    Q_OBJECT

public:
    explicit AnyPort(QObject *parent = nullptr);
    ~AnyPort() override;

    // Picks the kind of port by the name; takes effect at the next open.
    void setPortName(const QString &name) override;
    QString portName() const override { return current->portName(); }
    bool isOpening() const override { return current->isOpening(); }
    bool hasLineControl() const override { return current->hasLineControl(); }
    bool isNetwork() const { return current == &network; }

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return current->bytesAvailable(); }
    qint64 bytesToWrite() const override { return current->bytesToWrite(); }

    bool setBaudRate(qint32 rate) override;
    qint32 baudRate() const override { return current->baudRate(); }
    bool setDataBits(DataBits bits) override;
    DataBits dataBits() const override { return current->dataBits(); }
    bool setParity(Parity parity) override;
    Parity parity() const override { return current->parity(); }
    bool setStopBits(StopBits bits) override;
    StopBits stopBits() const override { return current->stopBits(); }
    bool setFlowControl(FlowControl flow) override;
    FlowControl flowControl() const override { return current->flowControl(); }
    bool setDataTerminalReady(bool on) override;
    bool setRequestToSend(bool on) override;
    bool setBreakEnabled(bool on) override { return current->setBreakEnabled(on); }
    bool isBreakEnabled() const override { return current->isBreakEnabled(); }
    bool clearOutput() override { return current->clearOutput(); }
    ConfirmedLine confirmedLine() const override { return current->confirmedLine(); }
    bool modemLines(ModemLineSet *lines) override { return current->modemLines(lines); }
    bool reportsModemLines() const override { return current->reportsModemLines(); }
    void clearError() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void follow(Port *port);
    // Gives a line setting to both kinds, so that the other kind has it when it opens next.
    template<typename Value>
    bool setBoth(bool (Port::*setter)(Value), Value value);

    LocalPort local;
    NetworkPort network;
    Port *current = &local;
};
