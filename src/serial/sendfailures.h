#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

// Failed sends of the repeat timers. A macro repeating every millisecond on a closed port
// added a line to the view at every tick: the first failure of a run is told, the ones after
// it are counted and told as one sum when the run ends, and once a minute while it goes on.
class SendFailures
{
public:
    explicit SendFailures(qint64 sumPeriodMs = 60 * 1000)
        : sumPeriodMs(sumPeriodMs)
    {
    }

    // The lines to show for one more failure: none, the reason, or a sum.
    QStringList failed(const QString &reason);
    // The sum of the failures not told yet, or an empty string. The next failure starts a
    // new run and is told again.
    QString end();

private:
    qint64 sumPeriodMs;
    bool running = false;
    QString reason;
    int untold = 0;
    QElapsedTimer sinceTold;
};
