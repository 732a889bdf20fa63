#pragma once

#include <QPair>
#include <QVector>

// The rate of a transfer over its last few seconds, and whether it stopped moving. A rate
// averaged from the start froze at its last value while the device read nothing.
class TransferRate
{
public:
    explicit TransferRate(qint64 spanMs = 3000, qint64 stallMs = 2000)
        : spanMs(spanMs)
        , stallMs(stallMs)
    {
    }

    // A new transfer at `nowMs`, with nothing done yet.
    void restart(qint64 nowMs);
    // The transfer's total so far, at `nowMs` (times never go back).
    void record(qint64 nowMs, qint64 total);
    qint64 bytesPerSecond(qint64 nowMs) const;
    bool stalled(qint64 nowMs) const;

private:
    qint64 spanMs;
    qint64 stallMs;
    // Time and total, oldest first; the first one is the last at or before the span.
    QVector<QPair<qint64, qint64>> samples;
    qint64 movedMs = 0;
};
