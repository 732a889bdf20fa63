/*
 * Draws the curves of a real PlotView through a paint engine that only records, then compares the
 * recorded points with what the samples should give. The tests fill a PlotData, show a view on it,
 * set names and window, and call showUntil before they take the canvas maps, because the expected
 * pixels are computed with those same maps. Two tests check the geometry, one for dense data and
 * one for missing values; the third counts how often the curves work their points out.
 */
#include "plotcurve.h"
#include "plotdata.h"
#include "plotview.h"

#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>

#include <QPaintEngine>
#include <QtTest>

#include <cmath>
#include <limits>

// What a curve hands the painter for a window of samples in a real plot: how many points,
// whether each pixel column keeps its extremes, where it breaks, and when it works the
// points out again.
class TestPlotCurve : public QObject
{
    Q_OBJECT

private slots:
    void columns_data();
    void columns();
    void gaps_data();
    void gaps();
    void workedOutOnlyOnChange();
};

namespace {

// Takes down the polylines and single points a painter is given, in device coordinates,
// with the pen of each polyline.
class RecordingEngine : public QPaintEngine
{
public:
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}

    // The pen in the state is valid only when DirtyPen is set, so the last one is kept and applies
    // to the polylines that follow.
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & QPaintEngine::DirtyPen) {
            pen = state.pen();
        }
    }

    // QPainter hands polylines to the engine as polygons in PolylineMode; other polygons are
    // ignored. The points are copied because the array belongs to the caller, and lines and pens
    // grow together, so equal indexes match.
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        if (mode == PolylineMode) {
            lines.append(QPolygonF(QVector<QPointF>(points, points + count)));
            pens.append(pen);
        }
    }

    void drawPoints(const QPointF *points, int count) override
    {
        for (int i = 0; i < count; ++i) {
            dots.append(points[i]);
        }
    }

    QPen pen;
    QVector<QPolygonF> lines;
    QVector<QPen> pens;
    QPolygonF dots;
};

class RecordingDevice : public QPaintDevice
{
public:
    QPaintEngine *paintEngine() const override { return &engine; }

    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 4000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 1000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt expects this ratio in fixed point, so the scale itself stands for 1 and agrees
            // with the plain ratio above.
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

    // Mutable because paintEngine() is const yet must hand out an engine that can be written to.
    mutable RecordingEngine engine;
};

// The curve joins the neighbours of such a sample across it, whereas the value below ends the
// line.
const double absent = PlotData::absent;
const double noNumber = std::numeric_limits<double>::quiet_NaN();

// The cast relies on the view's curve items being PlotCurve objects, and index must be below their
// number.
PlotCurve *curveOf(const PlotView &view, int index)
{
    return static_cast<PlotCurve *>(view.itemList(QwtPlotItem::Rtti_PlotCurve).at(index));
}

// What the view's first curve hands the painter, as the canvas draws it.
const RecordingEngine &drawFirstCurve(const PlotView &view, RecordingDevice *device)
{
    // The painter ends on return, but the recording stays in the device's engine, so the reference
    // is good as long as the device lives. Nothing clears the engine, so each drawing needs a
    // fresh device.
    QPainter painter(device);
    curveOf(view, 0)->draw(&painter, view.canvasMap(QwtPlot::xBottom),
                           view.canvasMap(QwtPlot::yLeft), view.canvas()->contentsRect());
    return device->engine;
}

// The lowest and the highest y on the screen in each pixel column.
using Extremes = QMap<int, QPair<double, double>>;

void addTo(Extremes *extremes, const QPointF &point)
{
    // floor puts x 12.0 to 12.99 in column 12; a plain cast would also pull -0.5 into column 0.
    const int column = int(std::floor(point.x()));
    auto found = extremes->find(column);
    if (found == extremes->end()) {
        extremes->insert(column, {point.y(), point.y()});
    } else {
        found->first = std::min(found->first, point.y());
        found->second = std::max(found->second, point.y());
    }
}

} // namespace

void TestPlotCurve::columns_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("window");
    QTest::addColumn<bool>("seconds");
    QTest::addColumn<int>("spikeEvery"); // 0: noise on a slow wave

    QTest::addRow("100,000 noisy samples") << 100000 << 100000 << false << 0;
    QTest::addRow("100,000 samples, a spike now and then") << 100000 << 100000 << false << 997;
    QTest::addRow("against seconds, at uneven times") << 100000 << 100000 << true << 0;
    QTest::addRow("a ring that went round") << 150000 << 100000 << false << 0;
    QTest::addRow("fewer samples than pixels") << 300 << 500 << false << 0;
}

// However many samples a column holds, the curve hands the painter at most two points for
// it, and they are its lowest and highest; where samples are fewer than pixels, all of them.
void TestPlotCurve::columns()
{
    QFETCH(int, samples);
    QFETCH(int, window);
    QFETCH(bool, seconds);
    QFETCH(int, spikeEvery);

    PlotData data;
    auto valueOf = [spikeEvery](qint64 n) {
        if (spikeEvery > 0) {
            // With 997, samples 997 and 1994 give 100 and -100 and those between give 0, so losing
            // a single sample changes a column's extremes.
            return n % spikeEvery == 0 ? (n % 2 ? 100.0 : -100.0) : 0.0;
        }
        // The second term jumps between 0 and 49.95: sample 1 gives 919 / 20 = 45.95.
        return 50 * std::sin(n / 5000.0) + double((n * 7919) % 1000) / 20;
    };
    // Steps are uneven but times still rise: sample 6 is at 0.0066 and sample 7 at 0.007, while
    // sample 1 comes 0.0011 after sample 0.
    auto timeOf = [](qint64 n) { return n * 0.001 + (n % 7) * 0.0001; };
    for (qint64 n = 0; n < samples; ++n) {
        data.append(timeOf(n), {valueOf(n)});
    }
    PlotView view(data);
    view.resize(900, 400);
    view.show();
    // The canvas has its final size only once the window is laid out and shown, and the maps
    // depend on that size.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setNames({QStringLiteral("a")});
    view.setWindow(window);
    view.setSeconds(seconds);
    view.showUntil(data.total());

    RecordingDevice device;
    const RecordingEngine &drawn = drawFirstCurve(view, &device);
    const QwtScaleMap xMap = view.canvasMap(QwtPlot::xBottom);
    const QwtScaleMap yMap = view.canvasMap(QwtPlot::yLeft);
    const int width = view.canvas()->contentsRect().width();
    // Keeps the 300-sample case below the width and the others far above it, so each reaches its
    // own branch at the end.
    QVERIFY(width > 500);

    Extremes expected;
    // 150,000 samples with a window of 100,000 start at 50,000; 300 with a window of 500 would
    // start below zero, hence the clamp.
    const qint64 from = std::max(qint64(0), data.total() - window);
    for (qint64 n = from; n < data.total(); ++n) {
        addTo(&expected, {xMap.transform(seconds ? timeOf(n) : double(n)),
                          yMap.transform(valueOf(n))});
    }
    Extremes got;
    int points = 0;
    for (const QPolygonF &line : qAsConst(drawn.lines)) {
        points += line.size();
        for (const QPointF &point : line) {
            addTo(&got, point);
        }
    }
    QVERIFY(drawn.dots.isEmpty());
    // The comparison is exact and covers the columns too, so one that is missing or extra fails as
    // well.
    QCOMPARE(got, expected);
    if (samples < width) {
        QCOMPARE(points, samples);
    } else {
        // The last sample can fall right on the right edge, which adds one column to the width.
        QVERIFY2(points <= 2 * (width + 1), qPrintable(QString::number(points)));
        QVERIFY(drawn.pens.first().isCosmetic());
        QVERIFY(drawn.pens.first().widthF() <= 1);
    }
}

void TestPlotCurve::gaps_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QStringList>("lines"); // the samples each polyline passes through
    QTest::addColumn<QString>("dots");

    QTest::addRow("an absent value is stepped over")
        << QVector<double>{1, absent, 3} << QStringList{"0 2"} << QString();
    QTest::addRow("a value that was no number breaks the curve")
        << QVector<double>{1, 2, noNumber, 4, 5} << QStringList{"0 1", "3 4"} << QString();
    QTest::addRow("a value alone between gaps is a dot")
        << QVector<double>{1, noNumber, 2, noNumber, 3, 4} << QStringList{"4 5"} << QStringLiteral("0 2");
    // Sample 1 has only absent neighbours before the gap at 3, so it is a dot; 5 and 6 form a
    // line.
    QTest::addRow("absent values around a gap")
        << QVector<double>{absent, 1, absent, noNumber, absent, 2, 3, absent} << QStringList{"5 6"}
        << QStringLiteral("1");
}

void TestPlotCurve::gaps()
{
    QFETCH(QVector<double>, values);
    QFETCH(QStringList, lines);
    QFETCH(QString, dots);

    PlotData data;
    for (int n = 0; n < values.size(); ++n) {
        // The time equals the sample number, so x read back from the screen gives the number in
        // either unit.
        data.append(n, {values.at(n)});
    }
    PlotView view(data);
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setNames({QStringLiteral("a")});
    view.showUntil(data.total());

    RecordingDevice device;
    const RecordingEngine &drawn = drawFirstCurve(view, &device);
    const QwtScaleMap xMap = view.canvasMap(QwtPlot::xBottom);
    auto samplesOf = [&xMap](const QPolygonF &points) {
        QStringList numbers;
        for (const QPointF &point : points) {
            // Rounding absorbs the error of going to pixels and back, such as 1.9999999 for sample
            // 2.
            numbers << QString::number(std::llround(xMap.invTransform(point.x())));
        }
        return numbers.join(QLatin1Char(' '));
    };
    QStringList gotLines;
    for (const QPolygonF &line : qAsConst(drawn.lines)) {
        gotLines << samplesOf(line);
    }
    QCOMPARE(gotLines, lines);
    QCOMPARE(samplesOf(drawn.dots), dots);
}

// A repaint with nothing changed (the pointer's tracker, a window passing over the plot)
// draws the points it has; a new sample or another window of samples works them out again.
void TestPlotCurve::workedOutOnlyOnChange()
{
    PlotData data;
    for (int n = 0; n < 5000; ++n) {
        data.append(n, {double(n % 17), double(n % 5)});
    }
    PlotView view(data);
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setNames({QStringLiteral("a"), QStringLiteral("b")});
    view.showUntil(data.total());
    QWidget *canvas = view.canvas();
    // repaint() paints at once, unlike update(), so the counts can be read on the next line.
    canvas->repaint();
    auto traces = [&view] { return curveOf(view, 0)->traceCount() + curveOf(view, 1)->traceCount(); };
    const int before = traces();
    // Shows that both curves have been through the counter; with a count stuck at zero, the
    // equality below would prove nothing.
    QVERIFY(before >= 2);

    for (int x = 10; x < canvas->width(); x += 40) {
        QTest::mouseMove(canvas, QPoint(x, canvas->height() / 2));
        canvas->repaint();
    }
    view.showUntil(data.total()); // as Pause let go, or the dock shown again
    canvas->repaint();
    QCOMPARE(traces(), before);

    data.append(5000, {1, 2});
    view.showUntil(data.total());
    canvas->repaint();
    // One more for each of the two curves, as traces() adds up both.
    QCOMPARE(traces(), before + 2);
    view.setWindow(100);
    canvas->repaint();
    QCOMPARE(traces(), before + 4);
}

QTEST_MAIN(TestPlotCurve)
#include "tst_plotcurve.moc"
