#pragma once

#include <QString>

// The one rule for what names a port: which part of the port selector's text is the port,
// what is opened for it, and when two names are one port (for the program to refuse a port
// that a session holds already). Network forms are NetworkAddress's to judge.
struct PortName
{
    static bool isNetwork(const QString &name);

    // The port that the selector's text names. The listed items read "NAME - description",
    // so the first word serves; a network address and a typed path that exists are taken
    // whole, for a link such as "/dev/my board" may hold a space, and a space in an address
    // is to be reported rather than cut off.
    static QString fromText(const QString &text);

    // What the serial port is given for `name`: on Windows a bare name goes to the device
    // namespace; elsewhere the serial port takes a bare name and a path alike.
    static QString openPath(const QString &name);

    // The file a local name stands for, as the serial port finds it: a bare name (ttyUSB0,
    // pts/7) lies under /dev.
    static QString devicePath(const QString &name);

    // Equal for two names of one port: a link and its target, a bare name and its path, or
    // two spellings of one server's host and port.
    static QString identity(const QString &name);
};
