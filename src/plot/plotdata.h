#pragma once

#include <QVector>

#include <vector>

// The samples the plot holds: for each the time it came and a value per series (NaN for
// none), in ring buffers of a fixed capacity, so that memory stops growing once they are full.
// Samples are numbered from 0 since the last clear(); the oldest ones give way to new ones.
class PlotData
{
public:
    static constexpr int capacity = 100000;

    void append(double time, const QVector<double> &row);
    void clear();

    int seriesCount() const { return int(values.size()); }
    // Samples since the last clear(), and the first one still held.
    qint64 total() const { return count; }
    qint64 first() const { return count - qint64(times.size()); }
    double time(qint64 sample) const { return times[slot(sample)]; }
    double value(int series, qint64 sample) const { return values[series][slot(sample)]; }

private:
    size_t slot(qint64 sample) const { return size_t(sample % capacity); }

    std::vector<double> times;
    std::vector<std::vector<double>> values;
    qint64 count = 0;
};
