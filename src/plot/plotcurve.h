#pragma once

#include <qwt_plot_curve.h>
#include <qwt_series_data.h>

#include <QPolygonF>
#include <QVector>

class PlotData;

// One series of the plot's ring buffers as Qwt's curve reads it: the samples from `from` up to
// `to`, against their numbers or their times. It reads the buffers in place, so a redraw
// copies nothing.
class PlotSeriesData : public QwtSeriesData<QPointF>
{
public:
    PlotSeriesData(const PlotData &data, int series);

    void setRange(qint64 from, qint64 to, bool seconds, const QRectF &bounds);
    size_t size() const override;
    QPointF sample(size_t i) const override;
    QRectF boundingRect() const override { return bounds; }

    qint64 rangeFrom() const { return from; }
    bool inSeconds() const { return seconds; }

private:
    const PlotData &data;
    int series = 0;
    qint64 from = 0;
    qint64 to = 0;
    bool seconds = false;
    QRectF bounds;
};

// A curve drawn with at most two points per pixel column, the lowest and the highest of the
// samples that fall in it: a window of 100,000 samples draws as fast as one of a thousand
// and looks the same. A value that is not finite breaks the curve, where Qwt would draw a
// line to nowhere; an absent one is stepped over. The points are worked out again only when
// the samples or the axes changed, not for every repaint.
class PlotCurve : public QwtPlotCurve
{
public:
    PlotCurve(const PlotData &data, int series);

    PlotSeriesData *seriesData() const { return points; }
    // How often the points were worked out anew; a repaint that reuses them does not count.
    int traceCount() const { return traces; }

protected:
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                    const QRectF &canvasRect, int from, int to) const override;

private:
    // What the points were worked out for.
    struct Key
    {
        qint64 from = 0;
        qint64 to = -1;
        qint64 total = -1;
        int clears = -1;
        bool seconds = false;
        double x[4] = {};
        double y[4] = {};

        bool operator==(const Key &other) const;
    };

    void trace(const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
               qint64 from, qint64 to) const;

    const PlotData &data;
    int series = 0;
    PlotSeriesData *points = nullptr; // the curve's own data, deleted by the curve
    mutable Key traced;
    mutable QVector<QPolygonF> lines;
    mutable QPolygonF dots; // values alone between gaps, with no line to be part of
    mutable bool dense = false;
    mutable int traces = 0;
};
