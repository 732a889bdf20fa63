/*
 * Turns bursts of change events from one watched folder into single portsChanged() signals: the
 * first event starts a one-shot timer, whose timeout emits the signal.
 */
#include "portwatcher.h"

#include <QFileSystemWatcher>
#include <QTimer>

PortWatcher::PortWatcher(QObject *parent)
    : QObject(parent)
    , watcher(new QFileSystemWatcher(this))
    , gatherTimer(new QTimer(this))
{
    gatherTimer->setObjectName(QStringLiteral("portGatherTimer"));
    gatherTimer->setSingleShot(true);
    gatherTimer->setInterval(1000);
    connect(gatherTimer, &QTimer::timeout, this, &PortWatcher::portsChanged);
    // Not restarted by later events: a device that keeps coming and going still shows.
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!gatherTimer->isActive()) {
            gatherTimer->start();
        }
    });
}

void PortWatcher::watch(const QString &folder)
{
    const QStringList watched = watcher->directories();
    // removePaths() warns when handed an empty list, as on the first call.
    if (!watched.isEmpty()) {
        watcher->removePaths(watched);
    }
    // A gather under way runs on, so portsChanged() may still follow.
    if (!folder.isEmpty()) {
        watcher->addPath(folder);
    }
}
