#include "plotcurve.h"

#include "plotdata.h"

#include <qwt_scale_map.h>

#include <QPainter>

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

PlotCurve::PlotCurve(const PlotData &data, int series)
    : points(new PlotSeriesData(data, series))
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
    int i = from;
    while (i <= to) {
        while (i <= to && !std::isfinite(points->sample(size_t(i)).y())) {
            ++i;
        }
        const int start = i;
        while (i <= to && std::isfinite(points->sample(size_t(i)).y())) {
            ++i;
        }
        if (i - start == 1) {
            // A value alone between gaps has no line to be part of: a dot shows it.
            const QPointF p = points->sample(size_t(start));
            painter->setPen(pen());
            painter->drawPoint(QPointF(xMap.transform(p.x()), yMap.transform(p.y())));
        } else if (i > start) {
            QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, start, i - 1);
        }
    }
}
