/*
 * Builds one table of malformed addresses, each paired with the exact message expected for it, as
 * a fresh vector on every call.
 */
#pragma once

#include <QString>
#include <QVector>

// Network addresses as users mistype them, each with the reason the program must give,
// wherever the address is typed: the COM field or the command line.
struct BadAddress
{
    // Label of the case; it points at a string literal, so it outlives the vector.
    const char *row;
    QString address;
    QString reason;
};

inline QVector<BadAddress> badAddresses()
{
    const QString form = QStringLiteral(" (HOST:PORT)");
    // Shared by two rows: a known scheme with one slash gets the same answer as an unknown scheme.
    const QString notAnAddress =
        QStringLiteral("Not an address: use rfc2217://HOST:PORT or tcp://HOST:PORT");
    // Each row appends the refused number, 0 or 65536, the nearest values outside the range.
    const QString portRange = QStringLiteral("The port must be a number from 1 to 65535, not ");
    return {
        {"scheme alone", QStringLiteral("rfc2217://"),
         QStringLiteral("The address has no host and no port") + form},
        {"no port", QStringLiteral("rfc2217://rack1"),
         QStringLiteral("The address has no port") + form},
        {"port 0", QStringLiteral("tcp://rack1:0"), portRange + QStringLiteral("0")},
        {"port past 65535", QStringLiteral("rfc2217://rack1:65536"),
         portRange + QStringLiteral("65536")},
        {"empty host", QStringLiteral("tcp://:7000"),
         QStringLiteral("The address has no host") + form},
        {"space", QStringLiteral("tcp://rack 1:7000"),
         QStringLiteral("The address contains a space")},
        {"non-ASCII host", QStringLiteral("rfc2217://r\u00e4ck:7000"),
         QStringLiteral("The host name may hold only ASCII letters, digits, '-', '_' and '.'")},
        {"scheme with one slash", QStringLiteral("rfc2217:/127.0.0.1:7301"), notAnAddress},
        {"unknown scheme", QStringLiteral("telnet://127.0.0.1:7301"), notAnAddress},
    };
}
