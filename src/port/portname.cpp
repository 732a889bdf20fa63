/*
 * Works on names as text, with file lookups for typed paths and links, and opens nothing itself.
 * Where local prefix rules apply in openPath and identity, a network address is recognised first
 * and kept out of them.
 */
#include "portname.h"

#include "networkaddress.h"

#include <QFileInfo>

bool PortName::isNetwork(const QString &name)
{
    return NetworkAddress::isNetwork(name);
}

QString PortName::fromText(const QString &text)
{
    // split() gives at least one item, so empty text yields an empty name, and "ttyS0 - UART"
    // yields "ttyS0".
    if (isNetwork(text) || (text.contains(QLatin1Char(' ')) && QFileInfo::exists(text))) {
        return text;
    }
    return text.split(QLatin1Char(' ')).first();
}

QString PortName::openPath(const QString &name)
{
#ifdef Q_OS_WIN
    return isNetwork(name) ? name : QStringLiteral("\\\\.\\") + name;
#else
    return name;
#endif
}

QString PortName::devicePath(const QString &name)
{
#ifdef Q_OS_UNIX
    const bool path = name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./"))
        || name.startsWith(QLatin1String("../"));
    return path ? name : QStringLiteral("/dev/") + name;
#else
    return name;
#endif
}

QString PortName::identity(const QString &name)
{
    const NetworkAddress address = NetworkAddress::parse(name);
    if (address.kind != NetworkAddress::Local) {
        // Telnet and raw TCP on one server port are one port; a name is not looked up.
        return address.problem.isEmpty()
            ? QStringLiteral("//%1:%2").arg(address.host.toLower()).arg(address.port)
            : name;
    }
#ifdef Q_OS_UNIX
    const QFileInfo file(devicePath(name));
    const QString canonical = file.canonicalFilePath();
    // The canonical path is empty when the file does not exist, so an absent device is compared by
    // its absolute path, with links left unresolved.
    return canonical.isEmpty() ? file.absoluteFilePath() : canonical;
#else
    QString upper = name.toUpper();
    return upper.startsWith(QLatin1String("\\\\.\\")) ? upper.mid(4) : upper;
#endif
}
