#include "mainwindow.h"

#include "ptydevice.h"
#include "testenv.h"
#include "windowdriver.h"

#include <qwt_abstract_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <cmath>

// View > Plot in a whole main window: lines written into a pseudo-terminal that plays the
// device, the series read back from the curves' own data, the dock's controls used as a
// user does.
class TestPlot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void seriesFromLines_data();
    void seriesFromLines();
    void sixteenSeries();
    void csv_data();
    void csv();
    void windowOfSamples_data();
    void windowOfSamples();
    void pauseAndClear();
    void clearForgetsNames();
    void legendAndHover();
    void axes();
    void switchedOn_data();
    void switchedOn();
    void closedAndKept();

private:
    void makeWindow();
    void openDevice();
    void write(const QByteArray &bytes);
    // Waits until the view shows `line` as its last received line (text mode).
    void waitForLine(const QString &line);
    QAction *plotAction() const;
    QwtPlot *plot() const;
    QList<QwtPlotCurve *> curves() const;
    QStringList titles() const;
    // A curve's values as text, empty for a gap.
    QStringList values(const QString &title) const;
    QStringList messages(const QString &text) const;

    template<typename T>
    T *widget(const char *name) const
    {
        return namedChild<T>(window.data(), name);
    }

    QScopedPointer<TestEnvironment> env;
    QScopedPointer<MainWindow> window;
    QScopedPointer<PtyDevice> device;
};

void TestPlot::initTestCase()
{
    env.reset(new TestEnvironment);
}

void TestPlot::init()
{
    env->reset();
    makeWindow();
}

void TestPlot::cleanup()
{
    if (window) {
        window->close();
    }
    window.reset();
    device.reset();
}

void TestPlot::makeWindow()
{
    QVERIFY(showNewWindow(window));
    auto *stamps = widget<QAbstractButton>("cbTimestamp");
    if (stamps->isChecked()) {
        click(stamps);
    }
    QTest::mouseClick(widget<QRadioButton>("rbAscii"), Qt::LeftButton, {}, QPoint(4, 4));
}

void TestPlot::openDevice()
{
    device.reset(new PtyDevice);
    QVERIFY(device->isValid());
    openPort(*window, device->path());
    QVERIFY(window->serialPort().isOpen());
}

void TestPlot::write(const QByteArray &bytes)
{
    QVERIFY(device->write(bytes));
}

void TestPlot::waitForLine(const QString &line)
{
    auto *log = widget<QPlainTextEdit>("log");
    QTRY_VERIFY_WITH_TIMEOUT(paragraphs(log).contains(line), 20000);
}

QAction *TestPlot::plotAction() const
{
    return widget<QAction>("actionPlot");
}

QwtPlot *TestPlot::plot() const
{
    return widget<QwtPlot>("plotView");
}

QList<QwtPlotCurve *> TestPlot::curves() const
{
    QList<QwtPlotCurve *> all;
    const QwtPlotItemList items = plot()->itemList(QwtPlotItem::Rtti_PlotCurve);
    for (QwtPlotItem *item : items) {
        all << static_cast<QwtPlotCurve *>(item);
    }
    return all;
}

QStringList TestPlot::titles() const
{
    QStringList all;
    for (const QwtPlotCurve *curve : curves()) {
        all << curve->title().text();
    }
    return all;
}

QStringList TestPlot::values(const QString &title) const
{
    QStringList all;
    for (const QwtPlotCurve *curve : curves()) {
        if (curve->title().text() != title) {
            continue;
        }
        for (size_t i = 0; i < curve->dataSize(); ++i) {
            const double y = curve->sample(int(i)).y();
            all << (std::isfinite(y) ? QString::number(y) : QString());
        }
    }
    return all;
}

QStringList TestPlot::messages(const QString &text) const
{
    return paragraphs(widget<QPlainTextEdit>("log")).filter(text);
}

void TestPlot::seriesFromLines_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addRow("text mode") << false;
    QTest::addRow("hex mode") << true;
}

// Whatever the view shows, the plot reads lines; a line ending with CR LF, a line cut across
// reads, a value that is no number leaves a gap.
void TestPlot::seriesFromLines()
{
    QFETCH(bool, hex);
    if (hex) {
        QTest::mouseClick(widget<QRadioButton>("rbHex"), Qt::LeftButton, {}, QPoint(4, 4));
    }
    plotAction()->trigger();
    QVERIFY(widget<QDockWidget>("dwPlot")->isVisible());
    openDevice();
    write("temp:21.5 hum:40\r\ntemp:22");
    write(",hum:nan\r\n");
    write("temp=-3e2\n");
    QTRY_COMPARE(titles(), (QStringList{"temp", "hum"}));
    QTRY_COMPARE(values("temp"), (QStringList{"21.5", "22", "-300"}));
    QCOMPARE(values("hum"), (QStringList{"40", "", ""}));
}

// Columns past the 16th are dropped, told once in the view.
void TestPlot::sixteenSeries()
{
    plotAction()->trigger();
    openDevice();
    QByteArray line;
    for (int i = 1; i <= 20; ++i) {
        line += QByteArray::number(i) + (i < 20 ? "," : "\n");
    }
    write(line + line + "last:1\n");
    waitForLine(QStringLiteral("last:1"));
    QTRY_COMPARE(curves().size(), 16);
    QCOMPARE(titles().last(), QStringLiteral("series 16"));
    QCOMPARE(values(QStringLiteral("series 16")), (QStringList{"16", "16"}));
    const QString told = QStringLiteral("The plot shows at most 16 series; further columns are "
                                        "ignored");
    QTRY_COMPARE(messages(told).size(), 1);
}

void TestPlot::csv_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QStringList>("rows"); // without the time column

    QTest::addRow("positional") << QByteArray("1,2\n3 4\n")
                                << QStringList{"series 1,series 2", "1,2", "3,4"};
    QTest::addRow("named, each line some of them")
        << QByteArray("a:1\nb:2.25\na:3 b:nan\n")
        << QStringList{"a,b", "1,", ",2.25", "3,"};
    QTest::addRow("a line of names first")
        << QByteArray("x y\n1e-3 -7\n") << QStringList{"x,y", "0.001,-7"};
    QTest::addRow("quotes in a name") << QByteArray("say\"hi\":1\n")
                                      << QStringList{"\"say\"\"hi\"\"\"", "1"};
}

// The CSV holds every sample: its time since the port opened, then a value per series.
void TestPlot::csv()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, rows);

    plotAction()->trigger();
    openDevice();
    write(lines);
    QTRY_VERIFY(!curves().isEmpty());
    QTRY_COMPARE(int(curves().first()->dataSize()), rows.size() - 1);

    const QString path = env->path() + QStringLiteral("/values.csv");
    click(widget<QPushButton>("pbPlotCsv"));
    answerFileDialog(window.data(), "plotCsvDialog", path);
    QFile file(path);
    QTRY_VERIFY(file.exists());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList written = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(written.last(), QString()); // the last row ends with a line feed
    QCOMPARE(written.size(), rows.size() + 1);
    QCOMPARE(written.first(), QStringLiteral("time,") + rows.first());
    double before = 0;
    for (int i = 1; i < rows.size(); ++i) {
        const QString row = written.at(i);
        const int comma = row.indexOf(QLatin1Char(','));
        bool ok = false;
        const double time = row.left(comma).toDouble(&ok);
        QVERIFY2(ok && time >= before, qPrintable(row));
        before = time;
        QCOMPARE(row.mid(comma + 1), rows.at(i));
    }
}

void TestPlot::windowOfSamples_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("first"); // the first sample shown, and the axis's left end

    QTest::addRow("Show 50 of 120") << 50 << 120 << 70;
    // The axis spans what is held until the window fills.
    QTest::addRow("Show 100,000 with 1,500") << 100000 << 1500 << 0;
}

// The plot shows the last N samples, N typed into the spin box.
void TestPlot::windowOfSamples()
{
    QFETCH(int, window);
    QFETCH(int, lines);
    QFETCH(int, first);

    plotAction()->trigger();
    auto *size = widget<QSpinBox>("sbPlotWindow");
    QCOMPARE(size->value(), 500);
    size->setFocus();
    size->selectAll();
    QTest::keyClicks(size, QString::number(window));
    QTest::keyClick(size, Qt::Key_Return);
    QCOMPARE(size->value(), window);
    openDevice();
    QByteArray written;
    for (int i = 0; i < lines; ++i) {
        written += QByteArray::number(i) + '\n';
    }
    write(written);
    const QString last = QString::number(lines - 1);
    QTRY_COMPARE_WITH_TIMEOUT(values(QStringLiteral("series 1")).size(), lines - first, 20000);
    QTRY_COMPARE(values(QStringLiteral("series 1")).last(), last);
    QCOMPARE(values(QStringLiteral("series 1")).first(), QString::number(first));
    const QwtScaleDiv x = plot()->axisScaleDiv(QwtPlot::xBottom);
    QCOMPARE(x.lowerBound(), double(first));
    QCOMPARE(x.upperBound(), double(lines - 1));
}

// Paused, the picture holds while the values go on being recorded; Clear forgets them all.
void TestPlot::pauseAndClear()
{
    plotAction()->trigger();
    openDevice();
    write("1\n2\n");
    QTRY_COMPARE(values(QStringLiteral("series 1")), (QStringList{"1", "2"}));

    auto *pause = widget<QPushButton>("pbPlotPause");
    click(pause);
    QVERIFY(pause->isChecked());
    write("3\nx:4\n");
    waitForLine(QStringLiteral("x:4"));
    // No redraw is due, so none can come.
    auto *redraw = widget<QTimer>("plotRedrawTimer");
    QVERIFY(!redraw->isActive());
    QCOMPARE(values(QStringLiteral("series 1")), (QStringList{"1", "2"}));

    click(pause);
    QTRY_COMPARE(values(QStringLiteral("series 1")), (QStringList{"1", "2", "3", ""}));
    QCOMPARE(values(QStringLiteral("x")), (QStringList{"", "", "", "4"}));

    click(widget<QPushButton>("pbPlotClear"));
    QVERIFY(curves().isEmpty());
    write("y:5\n");
    QTRY_COMPARE(titles(), QStringList{"y"});
    QTRY_COMPARE(values(QStringLiteral("y")), QStringList{"5"});
}

// A line of names names the positional series until Clear: a new stream after it, with the
// plot switched off and on, counts its series afresh.
void TestPlot::clearForgetsNames()
{
    plotAction()->trigger();
    openDevice();
    write("boot: reg 0x10 23C ok\ntemp,hum\n1,2\n");
    QTRY_COMPARE(titles(), (QStringList{"temp", "hum"}));
    click(widget<QPushButton>("pbPlotClear"));
    plotAction()->trigger();
    plotAction()->trigger();
    write("3 4\n");
    QTRY_COMPARE(titles(), (QStringList{"series 1", "series 2"}));
    QTRY_COMPARE(values(QStringLiteral("series 1")), QStringList{"3"});
}

// A click on a name in the legend hides its curve, and the y axis fits what is left; the
// tracker names the value nearest the pointer.
void TestPlot::legendAndHover()
{
    plotAction()->trigger();
    openDevice();
    write("low:1 high:100\nlow:2 high:90\n");
    QTRY_COMPARE(values(QStringLiteral("low")).size(), 2);
    QTRY_VERIFY(plot()->axisScaleDiv(QwtPlot::yLeft).upperBound() >= 100);

    QwtLegendLabel *highLabel = nullptr;
    for (QwtLegendLabel *label : plot()->legend()->findChildren<QwtLegendLabel *>()) {
        if (label->data().title().text() == QLatin1String("high")) {
            highLabel = label;
        }
    }
    QVERIFY(highLabel);
    QVERIFY(highLabel->isChecked());
    QTest::mouseClick(highLabel, Qt::LeftButton);
    QwtPlotCurve *high = curves().at(1);
    QVERIFY(!high->isVisible());
    QVERIFY(plot()->axisScaleDiv(QwtPlot::yLeft).upperBound() < 10);

    // Over the second sample, near low's value; then with high shown again, near high's.
    auto *tracker = widget<QwtPlotPicker>("plotTracker");
    QWidget *canvas = plot()->canvas();
    auto pointAt = [this](double x, double y) {
        return QPoint(int(plot()->canvasMap(QwtPlot::xBottom).transform(x)),
                      int(plot()->canvasMap(QwtPlot::yLeft).transform(y)));
    };
    QTest::mouseMove(canvas, pointAt(1, 2));
    QCOMPARE(static_cast<QwtPicker *>(tracker)->trackerText(tracker->trackerPosition()).text(),
             QStringLiteral("low: 2 (sample 1)"));
    QTest::mouseClick(highLabel, Qt::LeftButton);
    QVERIFY(high->isVisible());
    QTest::mouseMove(canvas, pointAt(0.2, 80));
    QCOMPARE(static_cast<QwtPicker *>(tracker)->trackerText(tracker->trackerPosition()).text(),
             QStringLiteral("high: 100 (sample 0)"));
}

// Seconds since the port opened along x; a y range typed holds the axis.
void TestPlot::axes()
{
    plotAction()->trigger();
    QElapsedTimer sinceOpen; // started before the port opens, so it runs the longer
    sinceOpen.start();
    openDevice();
    write("1\n2\n3\n");
    QTRY_COMPARE(values(QStringLiteral("series 1")).size(), 3);

    auto *axis = widget<QComboBox>("cbPlotX");
    axis->setFocus();
    QTest::keyClick(axis, Qt::Key_Down);
    QCOMPARE(axis->currentText(), QStringLiteral("Seconds"));
    const QwtPlotCurve *curve = curves().first();
    double before = 0;
    for (size_t i = 0; i < curve->dataSize(); ++i) {
        const double t = curve->sample(int(i)).x();
        QVERIFY(t >= before && t <= sinceOpen.elapsed() / 1000.0);
        before = t;
    }

    click(widget<QCheckBox>("cbPlotYFixed"));
    QTest::keyClicks(widget<QLineEdit>("lePlotYMin"), QStringLiteral("-5"));
    QTest::keyClicks(widget<QLineEdit>("lePlotYMax"), QStringLiteral("50"));
    QCOMPARE(plot()->axisScaleDiv(QwtPlot::yLeft).lowerBound(), -5.0);
    QCOMPARE(plot()->axisScaleDiv(QwtPlot::yLeft).upperBound(), 50.0);
    click(widget<QCheckBox>("cbPlotYFixed"));
    QVERIFY(plot()->axisScaleDiv(QwtPlot::yLeft).upperBound() < 5);
}

void TestPlot::switchedOn_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("shown"); // the view's last line once `before` came
    QTest::addColumn<QStringList>("plotted");

    QTest::addRow("in the middle of a line") << QByteArray("1,2\n3") << "3" << QStringList{"6"};
    QTest::addRow("between lines") << QByteArray("1,2\n") << "1,2" << QStringList{"4", "6"};
    QTest::addRow("between lines that end in CR LF")
        << QByteArray("1,2\r\n") << "1,2" << QStringList{"4", "6"};
    QTest::addRow("before anything came") << QByteArray() << QString() << QStringList{"4", "6"};
}

// Nothing is read while the plot is off; switched on, it starts with the next line, or with
// the line that comes next when the stream is between lines.
void TestPlot::switchedOn()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, shown);
    QFETCH(QStringList, plotted);

    openDevice();
    if (!before.isEmpty()) {
        write(before);
        waitForLine(shown);
    }
    plotAction()->trigger();
    write("4,5\n6,7\n");
    waitForLine(QStringLiteral("6,7"));
    QTRY_COMPARE(values(QStringLiteral("series 1")), plotted);
}

// Closing the dock switches the plot off, showing it switches it on; the choice and the
// window are kept.
void TestPlot::closedAndKept()
{
    plotAction()->trigger();
    auto *dock = widget<QDockWidget>("dwPlot");
    click(dock->findChild<QAbstractButton *>(QStringLiteral("qt_dockwidget_closebutton")));
    QVERIFY(!plotAction()->isChecked());
    QVERIFY(!dock->isVisible());
    // Shown again from the window's menu of docks, it reads again.
    dock->toggleViewAction()->trigger();
    QVERIFY(plotAction()->isChecked());
    QVERIFY(dock->isVisible());

    auto *size = widget<QSpinBox>("sbPlotWindow");
    size->setValue(1234);
    window->close();
    window.reset();
    device.reset();
    makeWindow();
    QVERIFY(plotAction()->isChecked());
    QVERIFY(widget<QDockWidget>("dwPlot")->isVisible());
    QCOMPARE(widget<QSpinBox>("sbPlotWindow")->value(), 1234);
}

QTEST_MAIN(TestPlot)
#include "tst_plot.moc"
