#include "plotdata.h"

#include <algorithm>

namespace {

// Doubling would end a full ring at 131,072 places; it stops at the capacity instead.
void appendTo(std::vector<double> &ring, double value)
{
    if (ring.size() == ring.capacity()) {
        ring.reserve(std::min(size_t(PlotData::capacity), std::max<size_t>(1024, 2 * ring.size())));
    }
    ring.push_back(value);
}

} // namespace

void PlotData::append(double time, const QVector<double> &row)
{
    while (values.size() < size_t(row.size())) {
        // A series that appears late had no value in the samples before it.
        values.emplace_back(times.size(), absent);
    }
    const bool full = times.size() == size_t(capacity);
    const size_t at = slot(count);
    if (full) {
        times[at] = time;
    } else {
        appendTo(times, time);
    }
    for (size_t series = 0; series < values.size(); ++series) {
        const double value = series < size_t(row.size()) ? row[int(series)] : absent;
        if (full) {
            values[series][at] = value;
        } else {
            appendTo(values[series], value);
        }
    }
    ++count;
}

void PlotData::clear()
{
    // swap() rather than clear(): a full ring gives its memory back.
    std::vector<double>().swap(times);
    std::vector<std::vector<double>>().swap(values);
    count = 0;
    ++clearCount;
}
