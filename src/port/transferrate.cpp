/*
 * Keeps timed totals from record() and derives speed and stalling from them against the caller's
 * clock.
 */
#include "transferrate.h"

#include <QtGlobal>

void TransferRate::restart(qint64 nowMs)
{
    samples = {{nowMs, 0}};
    movedMs = nowMs;
}

void TransferRate::record(qint64 nowMs, qint64 total)
{
    if (samples.isEmpty()) {
        restart(nowMs);
    }
    if (total > samples.last().second) {
        movedMs = nowMs;
    }
    samples.append({nowMs, total});
    // The second sample must reach the cutoff before the first goes: at 4000 with a span of 3000,
    // samples at 0, 1000 and 3500 become 1000 and 3500.
    while (samples.size() > 1 && samples.at(1).first <= nowMs - spanMs) {
        samples.removeFirst();
    }
}

qint64 TransferRate::bytesPerSecond(qint64 nowMs) const
{
    if (samples.isEmpty()) {
        return 0;
    }
    // Measured up to now rather than to the last report: a rate falls while nothing moves.
    QPair<qint64, qint64> base = samples.first();
    // Pruning happens only in record(), so the base is sought again here; once even the last
    // sample is as old as the span, the rate is 0.
    for (const auto &sample : samples) {
        if (sample.first <= nowMs - spanMs) {
            base = sample;
        }
    }
    const qint64 elapsed = nowMs - base.first;
    return elapsed > 0 ? (samples.last().second - base.second) * 1000 / elapsed : 0;
}

bool TransferRate::stalled(qint64 nowMs) const
{
    return !samples.isEmpty() && nowMs - movedMs >= stallMs;
}
