#pragma once

#include <qwt_plot_curve.h>
#include <qwt_series_data.h>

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

private:
    const PlotData &data;
    int series = 0;
    qint64 from = 0;
    qint64 to = 0;
    bool seconds = false;
    QRectF bounds;
};

// A curve with gaps: a value that is not finite breaks it, where Qwt would draw a line to
// nowhere.
class PlotCurve : public QwtPlotCurve
{
public:
    PlotCurve(const PlotData &data, int series);

    PlotSeriesData *seriesData() const { return points; }

protected:
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                    const QRectF &canvasRect, int from, int to) const override;

private:
    PlotSeriesData *points = nullptr; // the curve's own data, deleted by the curve
};
