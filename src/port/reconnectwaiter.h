#pragma once

#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

// Waits for a port that went away to come back. The folder of its path is watched, so a
// device that is plugged in again is tried at once; a slow timer covers what no folder
// reports (pseudo-terminals, Windows port names, a permission that changes later). A port
// on the network is tried at growing intervals.
class ReconnectWaiter : public QObject
{
    Q_OBJECT

public:
    explicit ReconnectWaiter(QObject *parent = nullptr);

    void start(const QString &path);
    void stop();
    bool isWaiting() const { return !waitedPath.isEmpty(); }
    QString path() const { return waitedPath; }

signals:
    // The path exists (or cannot be looked at): time to try opening it.
    void attempt(const QString &path);

private:
    void look();
    void watchNearestFolder();

    QString waitedPath;
    QString filePath;
    QFileSystemWatcher *watcher = nullptr;
    QTimer *retryTimer = nullptr;
    QTimer *settleTimer = nullptr;
};
