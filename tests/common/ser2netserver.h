#pragma once

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// A real ser2net serving one pseudo-terminal on 127.0.0.1, at a port free when it starts;
// `telnet(rfc2217)` for a port with line control, plain `tcp` for raw bytes.
class Ser2netServer
{
public:
    enum Mode { Rfc2217, Raw };

    // `options` are more lines for the connection's options, each indented by four spaces.
    Ser2netServer(const QString &device, Mode mode, const QByteArray &options = {})
        : device(device)
        , mode(mode)
        , moreOptions(options)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        tcpPort = probe.serverPort();
    }

    ~Ser2netServer() { stop(); }

    // Starts the server and waits until it takes connections.
    bool start()
    {
        const QString config = folder.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        const QString accepter = mode == Rfc2217 ? QStringLiteral("telnet(rfc2217),tcp")
                                                 : QStringLiteral("tcp");
        file.write(QStringLiteral("connection: &board\n"
                                  "  accepter: %1,127.0.0.1,%2\n"
                                  "  connector: serialdev,%3,9600n81,local\n"
                                  "  options:\n"
                                  "    kickolduser: true\n")
                       .arg(accepter)
                       .arg(tcpPort)
                       .arg(device)
                       .toUtf8()
                   + moreOptions);
        file.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        // -n: stay in the foreground; -u: no lock file in /var/lock.
        process.start(QStringLiteral("ser2net"),
                      {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config,
                       QStringLiteral("-P"), folder.filePath(QStringLiteral("ser2net.pid"))});
        if (!process.waitForStarted(10000)) {
            return false;
        }
        // Up when a connection is taken; the probe's connection is dropped at once.
        for (int tries = 0; tries < 200 && process.state() == QProcess::Running; ++tries) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, tcpPort);
            if (probe.waitForConnected(1000)) {
                probe.abort(); // the next client kicks it out if ser2net has not seen it go
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

    // The server dies as a machine that is switched off would: no goodbye.
    void kill()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                kill();
            }
        }
    }

    quint16 port() const { return tcpPort; }
    QString address() const
    {
        return (mode == Rfc2217 ? QStringLiteral("rfc2217://127.0.0.1:")
                                : QStringLiteral("tcp://127.0.0.1:"))
            + QString::number(tcpPort);
    }
    QByteArray output() { return process.readAll(); }

private:
    QString device;
    Mode mode;
    QByteArray moreOptions;
    quint16 tcpPort = 0;
    QTemporaryDir folder;
    QProcess process;
};
