#include "telnetdecoder.h"

#include <cstring>

namespace Telnet {

QByteArray escape(const QByteArray &data)
{
    const int count = data.count(char(IAC));
    if (count == 0) {
        return data;
    }
    QByteArray out;
    out.reserve(data.size() + count);
    for (char c : data) {
        out.append(c);
        if (c == char(IAC)) {
            out.append(c);
        }
    }
    return out;
}

QByteArray command(Byte verb, unsigned char option)
{
    const char bytes[] = {char(IAC), char(verb), char(option)};
    return QByteArray(bytes, 3);
}

QByteArray subnegotiation(unsigned char option, const QByteArray &payload)
{
    QByteArray out;
    out.append(char(IAC)).append(char(SB)).append(char(option));
    out.append(escape(payload));
    out.append(char(IAC)).append(char(SE));
    return out;
}

} // namespace Telnet

namespace {

// What a byte is after IAC.
enum ByteClass { Plain, IacByte, VerbByte, SbByte, SeByte, CommandByte, ClassCount };

ByteClass classOf(unsigned char byte)
{
    if (byte == Telnet::IAC) {
        return IacByte;
    }
    if (byte >= Telnet::WILL) {
        return VerbByte;
    }
    if (byte == Telnet::SB) {
        return SbByte;
    }
    if (byte == Telnet::SE) {
        return SeByte;
    }
    return byte > Telnet::SE ? CommandByte : Plain;
}

enum Action {
    Skip,
    AddData,
    AddCommand,
    KeepVerb,
    AddOption,
    BeginSub,
    AddSub,
    EndSub,
    // A command inside a sub-negotiation ends it unfinished; the command counts as after IAC.
    DropSub,
};

struct Step
{
    TelnetDecoder::State next;
    Action action;
};

using S = TelnetDecoder;
// Rows: the state; columns: the class of the byte (Plain, IAC, verb, SB, SE, other command).
// In Data and Sub only IAC is special, so their other columns are alike.
const Step steps[S::StateCount][ClassCount] = {
    /* Data   */ {{S::Data, AddData}, {S::Iac, Skip}, {S::Data, AddData}, {S::Data, AddData},
                  {S::Data, AddData}, {S::Data, AddData}},
    // IAC IAC is a data byte 0xFF; IAC and a byte that is no command is dropped.
    /* Iac    */ {{S::Data, Skip}, {S::Data, AddData}, {S::Option, KeepVerb}, {S::Sub, BeginSub},
                  {S::Data, Skip}, {S::Data, AddCommand}},
    /* Option */ {{S::Data, AddOption}, {S::Data, AddOption}, {S::Data, AddOption},
                  {S::Data, AddOption}, {S::Data, AddOption}, {S::Data, AddOption}},
    /* Sub    */ {{S::Sub, AddSub}, {S::SubIac, Skip}, {S::Sub, AddSub}, {S::Sub, AddSub},
                  {S::Sub, AddSub}, {S::Sub, AddSub}},
    /* SubIac */ {{S::Data, DropSub}, {S::Sub, AddSub}, {S::Data, DropSub}, {S::Data, DropSub},
                  {S::Data, EndSub}, {S::Data, DropSub}},
};

} // namespace

void TelnetDecoder::reset()
{
    state = Data;
    verb = 0;
    sub.clear();
    subTooLong = false;
}

void TelnetDecoder::decode(const char *bytes, int size, QByteArray *data,
                           QVector<TelnetEvent> *events)
{
    int at = 0;
    while (at < size) {
        // Most of what comes is the device's text: copy it up to the next IAC in one go.
        if (state == Data) {
            const void *found = std::memchr(bytes + at, Telnet::IAC, size_t(size - at));
            const int end = found ? int(static_cast<const char *>(found) - bytes) : size;
            data->append(bytes + at, end - at);
            at = end;
            if (at == size) {
                break;
            }
        }
        const unsigned char byte = static_cast<unsigned char>(bytes[at++]);
        ByteClass byteClass = classOf(byte);
        Step step = steps[state][byteClass];
        if (step.action == DropSub) {
            sub.clear();
            subTooLong = false;
            step = steps[Iac][byteClass];
        }
        state = step.next;
        switch (step.action) {
        case Skip:
        case DropSub:
            break;
        case AddData:
            data->append(char(byte));
            break;
        case AddCommand:
            events->append({TelnetEvent::Command, byte, {}});
            break;
        case KeepVerb:
            verb = byte;
            break;
        case AddOption: {
            static const TelnetEvent::Kind kinds[] = {TelnetEvent::Will, TelnetEvent::Wont,
                                                      TelnetEvent::Do, TelnetEvent::Dont};
            events->append({kinds[verb - Telnet::WILL], byte, {}});
            break;
        }
        case BeginSub:
            sub.clear();
            subTooLong = false;
            break;
        case AddSub:
            if (sub.size() < MaxSubnegotiation + 1) {
                sub.append(char(byte));
            } else {
                subTooLong = true;
            }
            break;
        case EndSub:
            if (!sub.isEmpty() && !subTooLong) {
                events->append({TelnetEvent::Subnegotiation,
                                static_cast<unsigned char>(sub.at(0)), sub.mid(1)});
            }
            sub.clear();
            subTooLong = false;
            break;
        }
    }
}
