#pragma once

#include <QString>

// A port on another machine as the user types it: rfc2217://HOST:PORT (telnet with line
// control) or tcp://HOST:PORT (bytes only); HOST is a name, an IPv4 address or an IPv6
// address in brackets. Text that starts with a scheme ("telnet://", or "rfc2217:/" with a
// slash missing) is meant as an address all the same, but in no form this program knows.
// Any other text is a local port.
struct NetworkAddress
{
    enum Kind { Local, Rfc2217, RawTcp, Mistyped };

    static NetworkAddress parse(const QString &text);
    // True for text meant as a network address, usable or not: `problem` says why not.
    static bool isNetwork(const QString &text) { return parse(text).kind != Local; }

    Kind kind = Local;
    QString host;
    quint16 port = 0;
    // Why the text is no usable address though it starts like one; empty when it is usable.
    QString problem;
};
