#pragma once

#include <QByteArray>
#include <QVector>

// The bytes of the telnet protocol that this program speaks, and those of the COM-PORT
// option that carries a serial line's control over it.
namespace Telnet {
enum Byte : unsigned char {
    SE = 240,
    NOP = 241,
    DataMark = 242,
    GoAhead = 249,
    SB = 250,
    WILL = 251,
    WONT = 252,
    DO = 253,
    DONT = 254,
    IAC = 255,
};
enum Option : unsigned char { Binary = 0, Echo = 1, SuppressGoAhead = 3, ComPort = 44 };
// The server answers a command with the same number plus ServerOffset.
enum ComPortCommand : unsigned char {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,
    ServerOffset = 100,
};

// The device's bytes as they go on the wire: 0xFF doubled, nothing else touched.
QByteArray escape(const QByteArray &data);
QByteArray command(Byte verb, unsigned char option);
// IAC SB option payload IAC SE, with 0xFF in the payload doubled.
QByteArray subnegotiation(unsigned char option, const QByteArray &payload);
} // namespace Telnet

// Something the server said that is not the device's data.
struct TelnetEvent
{
    enum Kind { Command, Will, Wont, Do, Dont, Subnegotiation };
    Kind kind = Command;
    unsigned char code = 0;  // the command byte, or the option negotiated
    QByteArray payload;      // a sub-negotiation's bytes after its option, undoubled

    bool operator==(const TelnetEvent &other) const
    {
        return kind == other.kind && code == other.code && payload == other.payload;
    }
};

// Splits what a telnet server sends into the device's bytes and telnet events. A pure
// function of its input and the state it keeps between calls, so a command cut between two
// reads is understood, and a hostile server can make it neither crash nor grow.
class TelnetDecoder
{
public:
    // The longest sub-negotiation kept; longer ones are dropped whole. RFC 2217's longest
    // useful answer is the server's signature, a line of text.
    static constexpr int MaxSubnegotiation = 256;

    void decode(const char *bytes, int size, QByteArray *data, QVector<TelnetEvent> *events);
    void reset();

    enum State { Data, Iac, Option, Sub, SubIac, StateCount };

private:
    State state = Data;
    unsigned char verb = 0;
    QByteArray sub;
    bool subTooLong = false;
};
