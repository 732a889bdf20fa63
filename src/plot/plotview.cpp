/*
 * Draws a moving window over the samples in PlotData as one Qwt curve per series, with a legend
 * that hides curves and a text at the pointer. Changes of window, x axis, y range or visibility
 * all end in showUntil(), which fits the window to the samples held, works out both axes, gives
 * the curves that range and replots. The window it settles on stays in shownFrom and shownEnd,
 * where the pointer lookup searches too, so text and picture agree. The data is held by reference
 * and has to outlive the view.
 */
#include "plotview.h"

#include "plotcurve.h"
#include "plotdata.h"

#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_picker.h>
#include <qwt_text.h>

#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Sixteen colours that stay apart from each other on white, the first ones the most.
const QRgb curveColours[] = {
    0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd, 0x8c564b, 0xe377c2, 0x7f7f7f,
    0xbcbd22, 0x17becf, 0x393b79, 0xad494a, 0x637939, 0x8c6d31, 0x7b4173, 0x000000,
};

class Tracker : public QwtPlotPicker
{
public:
    // The canvas is the picker's parent and deletes it. AlwaysOn shows the text on mere hovering,
    // without a button pressed.
    explicit Tracker(PlotView *view)
        : QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::NoRubberBand,
                        QwtPicker::AlwaysOn, view->canvas())
        , view(view)
    {
    }

protected:
    QwtText trackerTextF(const QPointF &position) const override
    {
        QwtText text(view->valueAt(position));
        text.setBackgroundBrush(QColor(255, 255, 255, 220));
        return text;
    }

private:
    PlotView *view = nullptr;
};

} // namespace

PlotView::PlotView(const PlotData &data, QWidget *parent)
    : QwtPlot(parent)
    , data(data)
{
    setObjectName(QStringLiteral("plotView"));
    setCanvasBackground(Qt::white);
    // The canvas is drawn afresh for every picture anyway; a backing store only added a
    // full-size copy of it to each of up to 30 pictures a second.
    if (auto *plotCanvas = qobject_cast<QwtPlotCanvas *>(canvas())) {
        plotCanvas->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
    }
    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(QColor(0xdd, 0xdd, 0xdd), 0, Qt::DotLine);
    grid->attach(this); // the plot deletes it

    legend = new QwtLegend;
    legend->setObjectName(QStringLiteral("plotLegend"));
    legend->setDefaultItemMode(QwtLegendData::Checkable);
    legend->setToolTip(tr("Click a name to hide or show its curve"));
    insertLegend(legend, QwtPlot::RightLegend); // the plot owns it now
    connect(legend, &QwtLegend::checked, this,
            [this](const QVariant &itemInfo, bool on, int) { legendChecked(itemInfo, on); });

    picker = new Tracker(this);
    picker->setObjectName(QStringLiteral("plotTracker"));
    setSeconds(false);
    showUntil(0);
}

// The index ties name, curve, colour and series together, so names must come in series order. A
// curve that exists is only retitled and keeps its colour and visibility; a shorter list removes
// none.
void PlotView::setNames(const QStringList &names)
{
    for (int i = 0; i < names.size(); ++i) {
        if (i < curves.size()) {
            curves.at(i)->setTitle(names.at(i));
            continue;
        }
        auto *curve = new PlotCurve(data, i);
        curve->setTitle(names.at(i));
        curve->setPen(QColor(curveColours[i % std::size(curveColours)]), 1.5);
        curve->attach(this); // the plot deletes it
        curves.append(curve);
        // Checked means shown.
        if (auto *label = qobject_cast<QwtLegendLabel *>(legend->legendWidget(itemToInfo(curve)))) {
            // The legend makes this label when the curve is attached, so attach() has to come
            // first.
            label->setChecked(true);
        }
    }
}

void PlotView::removeCurves()
{
    for (PlotCurve *curve : qAsConst(curves)) {
        curve->detach();
        delete curve;
    }
    // The pointers are dead by now, and showUntil() walks this list, so it is emptied before that
    // call.
    curves.clear();
    showUntil(0);
}

void PlotView::setWindow(int samples)
{
    window = samples;
    refresh();
}

void PlotView::setSeconds(bool on)
{
    seconds = on;
    QwtText title(on ? tr("seconds since the port opened") : tr("sample"));
    title.setFont(font());
    setAxisTitle(QwtPlot::xBottom, title);
    refresh();
}

void PlotView::setFixedRange(double min, double max)
{
    fixedMin = min;
    fixedMax = max;
    refresh();
}

void PlotView::showUntil(qint64 end)
{
    // `end` is exclusive. With samples 1000 to 5999 held and a window of 500, an end of 6000 shows
    // 5500 to 5999, one of 1200 shows 1000 to 1199, and one of 0 becomes 1000, an empty window.
    end = std::clamp(end, data.first(), data.total());
    const qint64 from = std::max(data.first(), end - window);
    shownFrom = from;
    shownEnd = end;

    // The axis spans what is held until the window is full, rather than squeezing a few
    // samples into the left end of a wide window.
    double xMin = double(from);
    double xMax = double(end - 1);
    if (seconds) {
        xMin = end > from ? data.time(from) : 0;
        xMax = end > from ? data.time(end - 1) : 1;
    }
    // An empty window or a single sample has no width to scale to: sample 7 alone gets an axis
    // from 7 to 8.
    if (!(xMax > xMin)) {
        xMax = xMin + 1;
    }

    double yMin = fixedMin;
    double yMax = fixedMax;
    // Equal limits, as the initial 0 and 0, mean automatic scaling; the negated test sends NaN the
    // same way.
    if (!(yMin < yMax)) {
        yMin = std::numeric_limits<double>::infinity();
        yMax = -yMin;
        for (int series = 0; series < curves.size(); ++series) {
            // Hidden curves do not count, so the rest fill the height once a large one is hidden.
            // The second test keeps a curve without a series in the data from reading past it.
            if (!curves.at(series)->isVisible() || series >= data.seriesCount()) {
                continue;
            }
            data.visitRuns(series, from, end,
                           [&](qint64, const double *, const double *values, qint64 count) {
                               for (qint64 i = 0; i < count; ++i) {
                                   if (std::isfinite(values[i])) {
                                       yMin = std::min(yMin, values[i]);
                                       yMax = std::max(yMax, values[i]);
                                   }
                               }
                           });
        }
        // The limits are still crossed when no finite value was found.
        if (yMin > yMax) {
            yMin = 0;
            yMax = 1;
        } else if (yMin == yMax) {
            yMin -= 1;
            yMax += 1;
        } else {
            // Values from 10 to 30 give an axis from 9 to 31, which keeps the curve off the edges.
            const double margin = (yMax - yMin) * 0.05;
            yMin -= margin;
            yMax += margin;
        }
    }

    for (PlotCurve *curve : qAsConst(curves)) {
        // The curves need the new range before replot() draws them.
        curve->seriesData()->setRange(from, end, seconds, QRectF(xMin, yMin, xMax - xMin,
                                                                 yMax - yMin));
    }
    setAxisScale(QwtPlot::xBottom, xMin, xMax);
    setAxisScale(QwtPlot::yLeft, yMin, yMax);
    replot();
}

// The sample of the shown window closest to x on the current axis, or -1 when the window is empty.
qint64 PlotView::nearestSample(double x) const
{
    if (shownEnd <= shownFrom) {
        return -1;
    }
    if (!seconds) {
        return std::clamp(qint64(std::llround(x)), shownFrom, shownEnd - 1);
    }
    // Times only grow within a recording: the first sample at or after x, or the one before.
    qint64 low = shownFrom;
    qint64 high = shownEnd - 1;
    while (low < high) {
        const qint64 middle = low + (high - low) / 2;
        if (data.time(middle) < x) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // The search stops at or after x, so the sample before may be closer: with times 1.0 and 1.4
    // and x at 1.1 it stopped at 1.4 and steps back. A tie keeps the later one.
    if (low > shownFrom && x - data.time(low - 1) < data.time(low) - x) {
        --low;
    }
    return low;
}

// The sample is chosen by x alone, then the visible curve whose value there lies closest in y;
// without a finite value the text is empty.
QString PlotView::valueAt(const QPointF &position) const
{
    const qint64 sample = nearestSample(position.x());
    int nearest = -1;
    double distance = std::numeric_limits<double>::infinity();
    for (int series = 0; sample >= 0 && series < curves.size(); ++series) {
        if (!curves.at(series)->isVisible() || series >= data.seriesCount()) {
            continue;
        }
        const double value = data.value(series, sample);
        if (std::isfinite(value) && std::abs(value - position.y()) < distance) {
            distance = std::abs(value - position.y());
            nearest = series;
        }
    }
    if (nearest < 0) {
        return QString();
    }
    const QString where = seconds
        ? tr("%1 s").arg(data.time(sample), 0, 'f', 3)
        : tr("sample %1").arg(sample);
    // One arg() call fills all three places at once, so a "%2" inside a series name is left as
    // text.
    return QStringLiteral("%1: %2 (%3)")
        .arg(curves.at(nearest)->title().text(),
             QString::number(data.value(nearest, sample), 'g', QLocale::FloatingPointShortest),
             where);
}

void PlotView::legendChecked(const QVariant &itemInfo, bool on)
{
    if (QwtPlotItem *item = infoToItem(itemInfo)) {
        item->setVisible(on);
        refresh(); // the y axis scales to the curves shown
    }
}
