#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QSocketNotifier;
class QTimer;

// Listens on a local socket that only this user may reach, and hands over each connection
// made to it. Once listening it never stops on its own: Qt's server closed itself for good
// the first time the process ran out of file descriptors. Here the owner is asked to let a
// connection go, and when it cannot, the newcomer waits in the queue for a second.
class LocalListener : public QObject
{
    Q_OBJECT

public:
    explicit LocalListener(QObject *parent = nullptr);
    ~LocalListener() override;

    // Takes the place of whatever is at `name` (the caller made sure nobody listens there).
    bool listen(const QString &name);
    void close();
    QString errorString() const { return error; }

signals:
    // A new connection; the socket's parent is the listener until someone takes it.
    void connected(QLocalSocket *socket);
    // Out of file descriptors: a receiver may close a connection for the next to come in.
    void exhausted();

private:
#ifdef Q_OS_UNIX
    void acceptOne();

    int descriptor = -1;
    QString path;
    QSocketNotifier *notifier = nullptr;
    QTimer *pauseTimer = nullptr;
#else
    QLocalServer *server = nullptr;
#endif
    QString error;
};
