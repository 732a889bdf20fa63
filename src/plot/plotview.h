#pragma once

#include <QStringList>
#include <QVector>

#ifdef TARNWICK_NO_PLOT

#include <QLabel>

class PlotData;

// Built without Qwt: the dock says so, and what it would plot is still parsed and saved.
class PlotView : public QLabel
{
    Q_OBJECT

public:
    explicit PlotView(const PlotData &, QWidget *parent = nullptr)
        : QLabel(tr("This build of Tarnwick has no plot: Qwt was not found when it was built. "
                    "Save CSV… still writes the values."),
                 parent)
    {
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
    }

    void setNames(const QStringList &) {}
    void removeCurves() {}
    void setWindow(int) {}
    void setSeconds(bool) {}
    void setFixedRange(double, double) {}
    void showUntil(qint64 end) { shownEnd = end; }
    void refresh() {}
    qint64 shownUntil() const { return shownEnd; }
    QString valueAt(const QPointF &) const { return {}; }

private:
    qint64 shownEnd = 0;
};

#else

#include <qwt_plot.h>

class PlotCurve;
class PlotData;
class QwtLegend;
class QwtPlotPicker;

// The curves of the plot's series over the last samples of a window, with a legend whose
// entries hide and show their curves and a tracker that names the value nearest the pointer.
class PlotView : public QwtPlot
{
    Q_OBJECT

public:
    explicit PlotView(const PlotData &data, QWidget *parent = nullptr);

    // A curve for every name, in the order of the series.
    void setNames(const QStringList &names);
    void removeCurves();
    void setWindow(int samples);
    void setSeconds(bool on);
    // A range with min < max holds the y axis; any other scales it to what is shown.
    void setFixedRange(double min, double max);
    // Shows the window that ends before sample `end`, which stays shown until the next call.
    void showUntil(qint64 end);
    // Shows the window again, as after the window, the axis or a curve changed.
    void refresh() { showUntil(shownEnd); }
    qint64 shownUntil() const { return shownEnd; }
    // What hovering at `position` (in the canvas) shows: the nearest value and its sample.
    QString valueAt(const QPointF &position) const;

private:
    void legendChecked(const QVariant &itemInfo, bool on);
    qint64 nearestSample(double x) const;

    const PlotData &data;
    QVector<PlotCurve *> curves;
    QwtLegend *legend = nullptr;
    QwtPlotPicker *picker = nullptr;
    int window = 500;
    bool seconds = false;
    double fixedMin = 0;
    double fixedMax = 0;
    qint64 shownFrom = 0;
    qint64 shownEnd = 0;
};

#endif
