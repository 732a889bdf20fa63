#pragma once

#include <QVector>

#include <algorithm>
#include <limits>
#include <vector>

// The samples the plot holds: for each the time it came and a value per series, in ring
// buffers of a fixed capacity, so that memory stops growing once they are full. Samples are
// numbered from 0 since the last clear(); the oldest ones give way to new ones.
class PlotData
{
public:
    static constexpr int capacity = 100000;
    // The value of a series in a sample whose line gave it none. NaN, a value that was no
    // number, breaks the series' curve; an absent value does not, the curve joins its
    // neighbours across it.
    static constexpr double absent = std::numeric_limits<double>::infinity();
    static bool isAbsent(double value) { return value == absent; }

    void append(double time, const QVector<double> &row);
    void clear();

    int seriesCount() const { return int(values.size()); }
    // Samples since the last clear(), and the first one still held.
    qint64 total() const { return count; }
    qint64 first() const { return count - qint64(times.size()); }
    // Goes up with every clear(): sample numbers from before it name other samples.
    int clears() const { return clearCount; }
    double time(qint64 sample) const { return times[slot(sample)]; }
    double value(int series, qint64 sample) const { return values[series][slot(sample)]; }

    // Calls visit(sample, times, values, count) for the samples from `from` up to `to` of a
    // series, held between first() and total(), in the runs (two at most) that lie in a row
    // in the ring: a pass over many samples without a division for each.
    template<typename Visit>
    void visitRuns(int series, qint64 from, qint64 to, Visit visit) const
    {
        while (from < to) {
            const size_t at = slot(from);
            const qint64 run = std::min(to - from, qint64(times.size() - at));
            visit(from, times.data() + at, values[size_t(series)].data() + at, run);
            from += run;
        }
    }

private:
    size_t slot(qint64 sample) const { return size_t(sample % capacity); }

    std::vector<double> times;
    std::vector<std::vector<double>> values;
    qint64 count = 0;
    int clearCount = 0;
};
