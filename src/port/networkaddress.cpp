/*
 * Sorts the text typed as a port into a kind, host, port number and problem message. parse()
 * compares the trimmed text with a table of prefixes and hands what follows a match to
 * findProblem(), which fills in host and port or returns what is wrong. Text without a known
 * prefix goes to startsWithScheme(), which tells a mistyped address from a local port. Nothing is
 * looked up or connected, and no state outlives a call.
 */
#include "networkaddress.h"

#include <QHostAddress>

namespace {

// The slashes are part of the prefix, so "tcp:/host" matches no entry and ends up as Mistyped.
const struct
{
    const char *scheme;
    NetworkAddress::Kind kind;
} schemes[] = {
    {"rfc2217://", NetworkAddress::Rfc2217},
    {"tcp://", NetworkAddress::RawTcp},
};

// Plain ASCII ranges, because QChar::isLetter() would also accept letters of other scripts.
bool isHostNameCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
        || c == QLatin1Char('.') || c == QLatin1Char('_');
}

// An empty result means success. The host may already be written when a problem is returned, so
// the caller has to clear it.
QString findProblem(const QString &rest, QString *host, quint16 *port)
{
    const QString form = QStringLiteral(" (HOST:PORT)");
    if (rest.isEmpty()) {
        return QStringLiteral("The address has no host and no port") + form;
    }
    for (QChar c : rest) {
        if (c.isSpace()) {
            return QStringLiteral("The address contains a space");
        }
    }
    // Index of the colon before the port, or -1; both branches set it for the port check they
    // share.
    int colon = -1;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0) {
            return QStringLiteral("The IPv6 address has no closing bracket");
        }
        *host = rest.mid(1, close - 1);
        if (QHostAddress(*host).protocol() != QAbstractSocket::IPv6Protocol) {
            return QStringLiteral("Not an IPv6 address in brackets: ") + *host;
        }
        if (close + 1 < rest.size() && rest.at(close + 1) != QLatin1Char(':')) {
            return QStringLiteral("The IPv6 address must be followed by :PORT");
        }
        // In "[::1]:23" the bracket closes at 4 and the colon is at 5; "[::1]" alone gives -1 and
        // is reported as having no port.
        colon = close + 1 < rest.size() ? close + 1 : -1;
    } else {
        // The last colon splits the text: "::1:23" gives the host "::1", whose own colons lead to
        // the message about brackets.
        colon = rest.lastIndexOf(QLatin1Char(':'));
        *host = rest.left(colon < 0 ? rest.size() : colon);
        if (host->contains(QLatin1Char(':'))) {
            return QStringLiteral("An IPv6 address goes in brackets: [ADDRESS]:PORT");
        }
        if (host->isEmpty()) {
            return QStringLiteral("The address has no host") + form;
        }
        for (QChar c : *host) {
            if (!isHostNameCharacter(c)) {
                return QStringLiteral("The host name may hold only ASCII letters, digits, "
                                      "'-', '_' and '.'");
            }
        }
    }
    if (colon < 0 || colon + 1 == rest.size()) {
        return QStringLiteral("The address has no port") + form;
    }
    const QString digits = rest.mid(colon + 1);
    bool ok = false;
    const uint number = digits.toUInt(&ok);
    for (QChar c : digits) {
        ok = ok && c.isDigit() && c.unicode() < 128; // toUInt takes a sign and other digits
    }
    if (!ok || number == 0 || number > 65535) {
        return QStringLiteral("The port must be a number from 1 to 65535, not ") + digits;
    }
    *port = quint16(number);
    return QString();
}

// A word such as "telnet" or "rfc2217" and then ":/". A single letter is a drive
// ("C:/ports/x" on Windows), not a scheme.
bool startsWithScheme(const QString &text)
{
    // "rfc2217:/x" stops at 7 with ":/" next and counts as a scheme; "/dev/ttyS0" stops at 0 and
    // does not.
    int colon = 0;
    while (colon < text.size() && text.at(colon).unicode() < 128
           && (text.at(colon).isLetterOrNumber() || text.at(colon) == QLatin1Char('+')
               || text.at(colon) == QLatin1Char('-') || text.at(colon) == QLatin1Char('.'))) {
        ++colon;
    }
    return colon >= 2 && text.at(0).isLetter() && text.midRef(colon).startsWith(QLatin1String(":/"));
}

} // namespace

NetworkAddress NetworkAddress::parse(const QString &text)
{
    NetworkAddress address;
    const QString trimmed = text.trimmed();
    for (const auto &scheme : schemes) {
        const QLatin1String prefix(scheme.scheme);
        if (trimmed.startsWith(prefix, Qt::CaseInsensitive)) {
            address.kind = scheme.kind;
            address.problem = text != trimmed
                ? QStringLiteral("The address contains a space")
                : findProblem(trimmed.mid(prefix.size()), &address.host, &address.port);
            // A faulty address carries no half-filled host or port.
            if (!address.problem.isEmpty()) {
                address.host.clear();
                address.port = 0;
            }
            return address;
        }
    }
    // Waited for as a file, a typo would never open and never say why.
    if (startsWithScheme(trimmed)) {
        address.kind = Mistyped;
        address.problem = QStringLiteral("Not an address: use rfc2217://HOST:PORT or "
                                         "tcp://HOST:PORT");
    }
    return address;
}
