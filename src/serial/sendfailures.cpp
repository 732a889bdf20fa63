/*
 * Condenses repeated failures: failed() counts those with the running reason, and end() words the
 * count and closes the run.
 */
#include "sendfailures.h"

#include <QLocale>

QStringList SendFailures::failed(const QString &why)
{
    QStringList lines;
    if (running && why == reason) {
        ++untold;
        if (sinceTold.elapsed() >= sumPeriodMs) {
            lines << end();
            // end() has closed the run; reopened, it keeps the same reason from being told again.
            running = true;
            sinceTold.start();
        }
        return lines;
    }
    // Another reason is a run of its own.
    const QString sum = end();
    if (!sum.isEmpty()) {
        lines << sum;
    }
    lines << why;
    running = true;
    reason = why;
    sinceTold.start();
    return lines;
}

QString SendFailures::end()
{
    // Kept for the text, as the reset below clears it.
    const int count = untold;
    running = false;
    untold = 0;
    if (count == 0) {
        return QString();
    }
    return count == 1 ? QStringLiteral("1 more repeated send failed\n")
                      : QStringLiteral("%1 more repeated sends failed\n")
                                        .arg(QLocale().toString(count));
}
