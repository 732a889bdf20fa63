#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// A network of the test's own: the process moves into a new network namespace (inside a new
// user namespace when it is not privileged) with nothing but its loopback, where the test may
// drop every packet as a pulled cable does. The machine's own network is never touched, and
// the namespace ends with the process.
namespace PrivateNetwork {

inline bool writeFile(const char *path, const QByteArray &text)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Moves the process into its own network. Must come before any thread starts (so before the
// QApplication): a process with threads cannot enter a new user namespace. Returns why it
// could not, or an empty string.
inline QString enter()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            return QStringLiteral("no network namespace of our own: ")
                + QString::fromLocal8Bit(std::strerror(errno));
        }
        // Root inside, so that the tools below may change the new network.
        if (!writeFile("/proc/self/setgroups", "deny")
            || !writeFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")
            || !writeFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")) {
            return QStringLiteral("cannot map the user into its namespace");
        }
    }
    // A new network has its loopback down. With nothing but 127.0.0.1, name look-ups that
    // ask for configured addresses only (ser2net's) find no IPv4 at all: a second address
    // on the loopback counts as one.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ifreq alias{};
    std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
    auto *address = reinterpret_cast<sockaddr_in *>(&alias.ifr_addr);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    up = up && ::ioctl(fd, SIOCSIFADDR, &alias) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return up ? QString() : QStringLiteral("cannot set up the loopback of the new network");
}

// Runs nft (package nftables) on the private network; empty when it worked, else why not.
inline QString nft(const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("nft"), arguments);
    if (!tool.waitForStarted(10000)) {
        return QStringLiteral("nft cannot run (package nftables): ") + tool.errorString();
    }
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0) {
        return QStringLiteral("nft ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromLocal8Bit(tool.readAll()).trimmed();
    }
    return QString();
}

// Every packet that arrives is dropped, both ways, with no word to either end: no RST,
// no ICMP. Returns why it could not, or an empty string.
inline QString pullCable()
{
    return nft({QStringLiteral("add table inet cable ; add chain inet cable in "
                               "{ type filter hook input priority 0 ; policy drop ; }")});
}

inline QString plugCableIn()
{
    return nft({QStringLiteral("delete table inet cable")});
}

} // namespace PrivateNetwork
