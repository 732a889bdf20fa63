#pragma once

#include "port.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What a script asks of the line with port.set: only the values given change.
struct ScriptLine
{
    std::optional<qint32> baud;
    std::optional<Port::DataBits> dataBits;
    std::optional<Port::Parity> parity;
    std::optional<Port::StopBits> stopBits;
    std::optional<Port::FlowControl> flowControl;
    std::optional<bool> dtr;
    std::optional<bool> rts;
};

// What a script runs against: the port it talks to and the place its output goes. The
// received bytes reach the script through Script::feed(). Each call returns why it failed,
// or an empty string.
class ScriptHost
{
public:
    virtual ~ScriptHost() = default;

    // The bytes as they are, in one piece.
    virtual QString send(const QByteArray &data) = 0;
    // In the order of ScriptLine; stops where the line refuses a value, and names it
    // ("7 data bits: Invalid argument").
    virtual QString setLine(const ScriptLine &line) = 0;
    virtual QString setBreak(bool on) = 0;
    // One line of the script's output, without its line ending.
    virtual void print(const QByteArray &line) = 0;
};
