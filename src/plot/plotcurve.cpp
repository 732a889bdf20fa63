#include "plotcurve.h"

#include "plotdata.h"

#include <qwt_clipper.h>
#include <qwt_painter.h>
#include <qwt_scale_map.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

PlotSeriesData::PlotSeriesData(const PlotData &data, int series)
    : data(data)
    , series(series)
{
}

void PlotSeriesData::setRange(qint64 first, qint64 end, bool inSeconds, const QRectF &rect)
{
    from = first;
    to = end;
    seconds = inSeconds;
    bounds = rect;
}

size_t PlotSeriesData::size() const
{
    return size_t(to - from);
}

QPointF PlotSeriesData::sample(size_t i) const
{
    const qint64 n = from + qint64(i);
    // Held while the plot is paused, a range can outlive its samples in the ring.
    if (n < data.first() || n >= data.total() || series >= data.seriesCount()) {
        const double none = std::numeric_limits<double>::quiet_NaN();
        return {none, none};
    }
    return {seconds ? data.time(n) : double(n), data.value(series, n)};
}

bool PlotCurve::Key::operator==(const Key &other) const
{
    return from == other.from && to == other.to && total == other.total
        && clears == other.clears && seconds == other.seconds
        && std::equal(std::begin(x), std::end(x), std::begin(other.x))
        && std::equal(std::begin(y), std::end(y), std::begin(other.y));
}

PlotCurve::PlotCurve(const PlotData &data, int series)
    : data(data)
    , series(series)
    , points(new PlotSeriesData(data, series))
{
    setData(points);
    setRenderHint(QwtPlotItem::RenderAntialiased, false);
    setItemAttribute(QwtPlotItem::AutoScale, false);
}

void PlotCurve::drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                           const QRectF &canvasRect, int from, int to) const
{
    if (to < 0) {
        to = int(dataSize()) - 1;
    }
    // Held while the plot is paused, a range can outlive its samples in the ring.
    const qint64 first = std::max(points->rangeFrom() + from, data.first());
    const qint64 end = std::min(points->rangeFrom() + to + 1, data.total());
    if (series >= data.seriesCount() || end <= first) {
        return;
    }
    Key key;
    key.from = first;
    key.to = end;
    key.total = data.total();
    key.clears = data.clears();
    key.seconds = points->inSeconds();
    const double x[4] = {xMap.s1(), xMap.s2(), xMap.p1(), xMap.p2()};
    const double y[4] = {yMap.s1(), yMap.s2(), yMap.p1(), yMap.p2()};
    std::copy(std::begin(x), std::end(x), key.x);
    std::copy(std::begin(y), std::end(y), key.y);
    if (!(key == traced)) {
        trace(xMap, yMap, canvasRect, first, end);
        traced = key;
    }

    // A wide pen over a dense curve only smears it, at many times the cost.
    QPen linePen = pen();
    if (dense) {
        linePen.setWidth(0);
    }
    painter->setPen(linePen);
    const double margin = std::max(1.0, linePen.widthF());
    const QRectF clip = canvasRect.adjusted(-margin, -margin, margin, margin);
    for (const QPolygonF &line : qAsConst(lines)) {
        if (clip.contains(line.boundingRect())) {
            QwtPainter::drawPolyline(painter, line);
        } else {
            QwtPainter::drawPolyline(painter, QwtClipper::clipPolygonF(clip, line));
        }
    }
    painter->setPen(pen());
    for (const QPointF &dot : qAsConst(dots)) {
        if (clip.contains(dot)) {
            painter->drawPoint(dot);
        }
    }
}

namespace {

// Gathers mapped samples into polylines with the lowest and the highest point of each pixel
// column, in the order they came, so that no peak is lost however many samples share a
// column. The loop over the samples stays free of calls: a column is closed once per pixel.
class ColumnTracer
{
public:
    ColumnTracer(const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                 QVector<QPolygonF> *lines, QPolygonF *dots)
        : xp1(xMap.p1())
        , xs1(xMap.s1())
        , xScale((xMap.p2() - xMap.p1()) / (xMap.s2() - xMap.s1()))
        , yp1(yMap.p1())
        , ys1(yMap.s1())
        , yScale((yMap.p2() - yMap.p1()) / (yMap.s2() - yMap.s1()))
        // A value far off a fixed y range would map past what the painter takes; that far
        // off, a line to it runs straight up or down across the canvas all the same.
        , farTop(canvasRect.top() - 1e9)
        , farBottom(canvasRect.bottom() + 1e9)
        , lines(lines)
        , dots(dots)
    {
    }

    // Samples from `sample` on; `times` null for the samples' numbers along x.
    void add(qint64 sample, const double *times, const double *values, qint64 count)
    {
        qint64 i = 0;
        while (i < count) {
            const double value = values[i];
            if (!std::isfinite(value)) {
                if (!PlotData::isAbsent(value)) {
                    endLine();
                }
                ++i;
                continue;
            }
            const double at = atOf(sample, times, i);
            const double x = xOf(at);
            if (!open || x < columnStart || x >= columnStart + 1) {
                closeColumn();
                open = true;
                columnStart = std::floor(x);
                high = {at, value, sample + i};
                low = high;
            } else if (value > high.value) {
                high = {at, value, sample + i};
            } else if (value < low.value) {
                low = {at, value, sample + i};
            }
            // The rest of the column, in a loop of its own that holds little.
            const qint64 end = firstRightOf(columnStart + 1, sample, times, i, count);
            Extreme columnHigh = high;
            Extreme columnLow = low;
            for (++i; i < end; ++i) {
                const double v = values[i];
                if (!std::isfinite(v)) {
                    break;
                }
                if (v > columnHigh.value) {
                    columnHigh = {atOf(sample, times, i), v, sample + i};
                } else if (v < columnLow.value) {
                    columnLow = {atOf(sample, times, i), v, sample + i};
                }
            }
            high = columnHigh;
            low = columnLow;
        }
    }

    void endLine()
    {
        closeColumn();
        if (line.size() == 1) {
            dots->append(line.first());
        } else if (line.size() > 1) {
            lines->append(line);
        }
        line.clear();
    }

private:
    // The highest or the lowest value of a column, and the sample that gave it: its number
    // or time, and its place in the ring.
    struct Extreme
    {
        double at;
        double value;
        qint64 sample;
    };

    static double atOf(qint64 sample, const double *times, qint64 i)
    {
        return times ? times[i] : double(sample + i);
    }

    double xOf(double at) const { return xp1 + (at - xs1) * xScale; }

    // The first sample after `i` that lies at `edge` or right of it along x, or `count`:
    // numbers and times only grow, so a few steps out and a halving find it, however many
    // samples a column holds.
    qint64 firstRightOf(double edge, qint64 sample, const double *times, qint64 i,
                        qint64 count) const
    {
        qint64 left = i; // left of the edge
        qint64 right = count;
        for (qint64 step = 1; left + step < count; step *= 2) {
            if (xOf(atOf(sample, times, left + step)) >= edge) {
                right = left + step;
                break;
            }
            left += step;
        }
        while (right - left > 1) {
            const qint64 middle = left + (right - left) / 2;
            if (xOf(atOf(sample, times, middle)) >= edge) {
                right = middle;
            } else {
                left = middle;
            }
        }
        return right;
    }

    QPointF point(const Extreme &extreme) const
    {
        return {xOf(extreme.at), std::clamp(yp1 + (extreme.value - ys1) * yScale, farTop, farBottom)};
    }

    void closeColumn()
    {
        if (!open) {
            return;
        }
        open = false;
        if (high.sample == low.sample) {
            line.append(point(high));
        } else if (high.sample < low.sample) {
            line << point(high) << point(low);
        } else {
            line << point(low) << point(high);
        }
    }

    const double xp1;
    const double xs1;
    const double xScale;
    const double yp1;
    const double ys1;
    const double yScale;
    const double farTop;
    const double farBottom;
    QVector<QPolygonF> *lines = nullptr;
    QPolygonF *dots = nullptr;
    QPolygonF line;
    bool open = false;
    double columnStart = 0; // the pixel's left edge
    Extreme high = {};
    Extreme low = {};
};

} // namespace

void PlotCurve::trace(const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                      qint64 from, qint64 to) const
{
    ++traces;
    lines.clear();
    dots.clear();
    dense = double(to - from) > std::abs(xMap.p2() - xMap.p1());
    ColumnTracer tracer(xMap, yMap, canvasRect, &lines, &dots);
    const bool seconds = points->inSeconds();
    data.visitRuns(series, from, to, [&](qint64 sample, const double *times,
                                         const double *values, qint64 count) {
        tracer.add(sample, seconds ? times : nullptr, values, count);
    });
    tracer.endLine();
}
