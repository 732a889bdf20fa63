#pragma once

#include <QObject>

class QFileSystemWatcher;
class QTimer;

// Tells when serial devices may have come or gone: the device folder's own change events,
// gathered so that a flapping adapter costs one look at the ports a second at most.
class PortWatcher : public QObject
{
    Q_OBJECT

public:
    explicit PortWatcher(QObject *parent = nullptr);

    // The folder whose entries are the devices (/dev); an empty one watches nothing.
    void watch(const QString &folder);

signals:
    void portsChanged();

private:
    QFileSystemWatcher *watcher = nullptr;
    QTimer *gatherTimer = nullptr;
};
