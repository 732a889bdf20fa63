#pragma once

#include <QIODevice>
#include <QString>

// A line the program talks to, whatever carries it: a local serial port or a port served on
// the network. Bytes go through QIODevice; the rest is the line control of a serial line.
//
// Opening may take a while (a name to look up, a server far away): open() returns false when
// it failed at once; true with isOpening() while it goes on, and then opened() or
// errorOccurred(OpenError) tells how it ended; true with isOpen() when the line is ready.
class Port : public QIODevice
{
    Q_OBJECT

public:
    // The values are those of Qt's serial port, so that stored numbers keep their meaning.
    enum DataBits { Data5 = 5, Data6 = 6, Data7 = 7, Data8 = 8 };
    enum Parity { NoParity = 0, EvenParity = 2, OddParity = 3, SpaceParity = 4, MarkParity = 5 };
    enum StopBits { OneStop = 1, OneAndHalfStop = 3, TwoStop = 2 };
    enum FlowControl { NoFlowControl, HardwareControl, SoftwareControl };
    // The lines the device drives.
    enum ModemLine {
        NoLine = 0,
        ClearToSend = 0x01,
        DataSetReady = 0x02,
        CarrierDetect = 0x04,
        RingIndicator = 0x08,
    };
    Q_DECLARE_FLAGS(ModemLineSet, ModemLine)
    enum Error {
        NoError,
        OpenError,       // could not be opened; errorString() says why
        PermissionError,
        NotFoundError,
        // The device or the connection went away (unplugged, hung up, closed by the server):
        // the port can only be closed.
        GoneError,
        WriteError,
        ReadError,
        UnsupportedError, // the line cannot do what was asked
        OtherError,
    };
    Q_ENUM(Error)

    // What the far end of the line said it runs with, setting by setting.
    struct ConfirmedLine
    {
        enum Known {
            BaudRateKnown = 0x01,
            DataBitsKnown = 0x02,
            ParityKnown = 0x04,
            StopBitsKnown = 0x08,
            FlowControlKnown = 0x10,
            AllKnown = 0x1f,
        };
        int known = 0; // the fields below that hold what the far end said
        qint32 baudRate = 0;
        DataBits dataBits = Data8;
        Parity parity = NoParity;
        StopBits stopBits = OneStop;
        FlowControl flowControl = NoFlowControl;

        bool has(Known field) const { return (known & field) != 0; }
        bool operator==(const ConfirmedLine &other) const
        {
            return known == other.known && baudRate == other.baudRate
                && dataBits == other.dataBits && parity == other.parity
                && stopBits == other.stopBits && flowControl == other.flowControl;
        }
        bool operator!=(const ConfirmedLine &other) const { return !(*this == other); }
    };

    using QIODevice::QIODevice;

    virtual void setPortName(const QString &name) = 0;
    virtual QString portName() const = 0;
    virtual bool isOpening() const = 0;

    // False when the line carries bytes only (a raw TCP port): the setters below then keep
    // their values without sending them, and modemLines() knows nothing.
    virtual bool hasLineControl() const = 0;

    // Kept while closed and given to the line at open. False when the line refused at once;
    // a network line may also refuse later, by notice().
    virtual bool setBaudRate(qint32 rate) = 0;
    virtual qint32 baudRate() const = 0;
    virtual bool setDataBits(DataBits bits) = 0;
    virtual DataBits dataBits() const = 0;
    virtual bool setParity(Parity parity) = 0;
    virtual Parity parity() const = 0;
    virtual bool setStopBits(StopBits bits) = 0;
    virtual StopBits stopBits() const = 0;
    virtual bool setFlowControl(FlowControl flow) = 0;
    virtual FlowControl flowControl() const = 0;
    virtual bool setDataTerminalReady(bool on) = 0;
    virtual bool setRequestToSend(bool on) = 0;
    virtual bool setBreakEnabled(bool on) = 0;
    virtual bool isBreakEnabled() const = 0;
    // Drops what was written but has not gone out yet, as far as the line can.
    virtual bool clearOutput() = 0;

    // What the line runs with, as far as its far end confirmed it: a local driver took what
    // the setters report (a refusal left the old value); a network server confirms a setting
    // by its answer, some late or never, and a raw TCP port carries none. Nothing is known
    // while the port is closed. lineConfirmed() tells of every change.
    virtual ConfirmedLine confirmedLine() const
    {
        ConfirmedLine line;
        if (isOpen()) {
            line = {ConfirmedLine::AllKnown, baudRate(), dataBits(), parity(), stopBits(),
                    flowControl()};
        }
        return line;
    }

    // Fills in the lines; false when the line cannot tell (yet).
    virtual bool modemLines(ModemLineSet *lines) = 0;
    // True when modemLinesChanged() reports every change, so that nobody needs to poll.
    virtual bool reportsModemLines() const = 0;

    Error error() const { return lastError; }
    virtual void clearError() { setError(NoError, QString()); }

signals:
    void opened();
    void errorOccurred(Port::Error error);
    void modemLinesChanged(Port::ModemLineSet lines);
    // Something the user should read that did not stop the line, such as a setting the
    // server did not take.
    void notice(const QString &text);
    // What confirmedLine() returns may have changed.
    void lineConfirmed();

protected:
    void setError(Error error, const QString &text)
    {
        lastError = error;
        setErrorString(error == NoError ? QStringLiteral("No error") : text);
        if (error != NoError) {
            emit errorOccurred(error);
        }
    }

private:
    Error lastError = NoError;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Port::ModemLineSet)
Q_DECLARE_METATYPE(Port::ModemLineSet)
