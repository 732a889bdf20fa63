#pragma once

#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A listening socket on 127.0.0.1 at a free port; -1 when there is none.
inline int listenOnLoopback(int backlog, quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    auto *address = reinterpret_cast<sockaddr *>(&where);
    if (fd < 0 || ::bind(fd, address, size) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, address, &size) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    *port = ntohs(where.sin_port);
    return fd;
}

// A server that does not answer yet: its queue of connections is full, so the kernel drops
// every further SYN, as for a machine far away or switched off, until makeRoom().
class FullListener
{
public:
    FullListener()
    {
        fd = listenOnLoopback(0, &tcpPort);
        filler.connectToHost(QHostAddress::LocalHost, tcpPort);
        full = fd >= 0 && filler.waitForConnected(10000);
    }

    ~FullListener()
    {
        for (int taken : {fd, accepted}) {
            if (taken >= 0) {
                ::close(taken);
            }
        }
    }

    bool isValid() const { return full; }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(tcpPort); }

    // Takes the waiting connection: the next SYN gets through.
    void makeRoom() { accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }

    // Whether a socket of this machine still tries to connect to it.
    bool isBeingConnectedTo() const
    {
        const QString port = QStringLiteral(":%1").arg(tcpPort, 4, 16, QLatin1Char('0')).toUpper();
        for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            QFile file(QString::fromLatin1(table));
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            file.readLine(); // the heading
            while (!file.atEnd()) {
                // sl, local address, remote address, state: 02 is SYN-SENT.
                const QStringList fields = QString::fromLatin1(file.readLine())
                                               .split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (fields.size() > 3 && fields.at(2).endsWith(port)
                    && fields.at(3) == QLatin1String("02")) {
                    return true;
                }
            }
        }
        return false;
    }

private:
    int fd = -1;
    int accepted = -1;
    quint16 tcpPort = 0;
    QTcpSocket filler;
    bool full = false;
};

