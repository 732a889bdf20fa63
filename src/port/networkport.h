#pragma once

#include "networkaddress.h"
#include "port.h"
#include "telnetdecoder.h"
#include "telnetoptions.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QVector>

#include <deque>

class QTcpSocket;
class QTimer;

// A serial port served on the network: telnet with the COM-PORT option (rfc2217://), which
// carries the line settings, DTR/RTS, break and the modem lines, or raw TCP (tcp://), which
// carries bytes only. Nothing here blocks: connecting, and every answer of the server, is
// waited for by the event loop, with a time limit.
class NetworkPort : public Port
{
    Q_OBJECT

public:
    static constexpr int ConnectTimeoutMs = 10000;
    static constexpr int ConfirmTimeoutMs = 3000;
    // The most taken from the connection at a time: what a pseudo-terminal hands over in one
    // read. Unbounded, a fast server's megabytes came in one read, more than the view takes
    // in a frame, and held it for up to seconds (hex mode makes a line of each read);
    // bounded, TCP holds the server back as a slow line holds back a device. 64 KiB still
    // left a hex flood at under half the local rate (bench/README.md).
    static constexpr int ReadChunk = 4096;
    // The most of this client's own telnet answers held for a server that does not read
    // them. A server that keeps asking and never reads made each request cost memory without
    // end; a server that reads takes a few bytes at a time.
    static constexpr qint64 MaxQueuedAnswers = 1 << 20;

    explicit NetworkPort(QObject *parent = nullptr);
    ~NetworkPort() override;

    void setPortName(const QString &name) override;
    QString portName() const override { return name; }
    bool isOpening() const override;
    bool hasLineControl() const override;

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;

    bool setBaudRate(qint32 rate) override;
    qint32 baudRate() const override { return rate; }
    bool setDataBits(DataBits bits) override;
    DataBits dataBits() const override { return bits; }
    bool setParity(Parity value) override;
    Parity parity() const override { return parityValue; }
    bool setStopBits(StopBits value) override;
    StopBits stopBits() const override { return stops; }
    bool setFlowControl(FlowControl flow) override;
    FlowControl flowControl() const override { return flowValue; }
    bool setDataTerminalReady(bool on) override;
    bool setRequestToSend(bool on) override;
    bool setBreakEnabled(bool on) override;
    bool isBreakEnabled() const override { return breakOn; }
    bool clearOutput() override;
    ConfirmedLine confirmedLine() const override { return confirmed; }
    bool modemLines(ModemLineSet *lines) override;
    bool reportsModemLines() const override { return hasLineControl(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    // A request to the server that waits for its answer.
    struct Pending
    {
        unsigned char command;
        unsigned char group; // SET-CONTROL carries four settings; the others have one
        QByteArray value; // the latest asked for
        qint64 deadline;
        int answersDue;   // a change made before the last was answered waits for both
    };

    void connected();
    void socketFailed(QAbstractSocket::SocketError socketError);
    void received();
    void handle(const TelnetEvent &event);
    void serverAnswered(const QByteArray &payload);
    void comPortRefused();
    void sendLineSettings();
    void request(unsigned char command, const QByteArray &value);
    bool canRequest() const;
    void checkPending();
    void armPendingTimer();
    void confirm(unsigned char command, const QByteArray &value);
    void sendRaw(const QByteArray &bytes);
    void wrote(qint64 wire);
    void resetConnection();

    QString name;
    NetworkAddress address;
    OpenMode requestedMode = ReadWrite;
    QElapsedTimer clock;
    QTcpSocket *socket = nullptr;
    QTimer *connectTimer = nullptr;
    QTimer *pendingTimer = nullptr;
    TelnetDecoder decoder;
    TelnetOptions options;
    QByteArray inbox;
    QVector<Pending> pending;
    QVector<TelnetEvent> events;
    // What the socket holds and has not sent yet, write by write: its bytes on the wire and
    // the device's bytes among them (none for this client's own telnet), so that
    // bytesWritten() counts the device's bytes as for a local port.
    struct Unsent
    {
        qint64 wire;
        qint64 device;
    };
    std::deque<Unsent> unsent;
    qint64 answersQueued = 0;
    ConfirmedLine confirmed;
    bool comPortAsked = false;
    bool lineControlRefused = false;

    qint32 rate = 9600;
    DataBits bits = Data8;
    Parity parityValue = NoParity;
    StopBits stops = OneStop;
    FlowControl flowValue = NoFlowControl;
    bool dtr = true;
    bool rts = true;
    bool breakOn = false;
    bool linesKnown = false;
    ModemLineSet lines;
};
