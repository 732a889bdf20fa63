#include "reconnectwaiter.h"

#include "portname.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

ReconnectWaiter::ReconnectWaiter(QObject *parent)
    : QObject(parent)
    , watcher(new QFileSystemWatcher(this))
    , retryTimer(new QTimer(this))
    , settleTimer(new QTimer(this))
{
    retryTimer->setObjectName(QStringLiteral("reconnectTimer"));
    retryTimer->setInterval(1000);
    connect(retryTimer, &QTimer::timeout, this, &ReconnectWaiter::look);
    // The system makes a device node first and gives it its group a moment later, and a
    // flapping adapter sends hundreds of events a second: a folder's events are gathered for
    // a tenth of a second before the path is tried.
    settleTimer->setSingleShot(true);
    settleTimer->setInterval(100);
    connect(settleTimer, &QTimer::timeout, this, [this] {
        // The folder that was missing may have come back (/dev/serial/by-id goes with the
        // last adapter): watch the one nearest to the path again.
        watchNearestFolder();
        look();
    });
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!settleTimer->isActive()) {
            settleTimer->start();
        }
    });
}

void ReconnectWaiter::start(const QString &path)
{
    stop();
    waitedPath = path;
    if (PortName::isNetwork(path)) {
        // A server is asked again after 1 s, 2 s, 4 s … and then every 30 s: a machine that
        // reboots is back soon, one that is off for the night is not asked all night long.
        retryTimer->setSingleShot(true);
        retryTimer->start(1000);
        return;
    }
    retryTimer->setSingleShot(false);
    retryTimer->setInterval(1000);
#ifdef Q_OS_UNIX
    filePath = PortName::devicePath(path);
    watchNearestFolder();
#else
    filePath.clear();
#endif
    retryTimer->start();
}

void ReconnectWaiter::stop()
{
    retryTimer->stop();
    settleTimer->stop();
    const QStringList watched = watcher->directories();
    if (!watched.isEmpty()) {
        watcher->removePaths(watched);
    }
    waitedPath.clear();
    filePath.clear();
}

void ReconnectWaiter::look()
{
    if (isWaiting() && retryTimer->isSingleShot()) {
        retryTimer->start(qMin(retryTimer->interval() * 2, 30000));
        emit attempt(waitedPath);
        return;
    }
    if (isWaiting() && (filePath.isEmpty() || QFileInfo::exists(filePath))) {
        // A copy: a receiver that opens the port stops the wait, which clears waitedPath.
        const QString path = waitedPath;
        emit attempt(path);
    }
}

void ReconnectWaiter::watchNearestFolder()
{
    if (filePath.isEmpty()) {
        return;
    }
    QString folder = QFileInfo(filePath).absolutePath();
    while (!QFileInfo(folder).isDir() && !QDir(folder).isRoot()) {
        folder = QFileInfo(folder).absolutePath();
    }
    const QStringList watched = watcher->directories();
    if (watched == QStringList{folder}) {
        return;
    }
    if (!watched.isEmpty()) {
        watcher->removePaths(watched);
    }
    watcher->addPath(folder);
}
