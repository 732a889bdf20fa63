// Times the plot's pictures at its largest window. SERIES series of SAMPLES samples (16 and
// 100,000 by default) come in as lines of numbers through the dock, as from the port; then,
// ROUNDS times each, one more line and the picture a stream asks for (up to 30 a second), and
// a repaint with nothing changed, as a window dragged over the plot or the pointer's tracker
// asks for. Headless unless QT_QPA_PLATFORM says otherwise.
//
// plotbench [SERIES] [SAMPLES] [ROUNDS]

#include "plotdock.h"
#include "plotview.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <time.h>

namespace {

QByteArray line(int series, qint64 n)
{
    QByteArray text;
    for (int i = 0; i < series; ++i) {
        // Noise on a slow wave: every pixel column of the picture spans a range of values.
        const double value = 100 * std::sin((n + 997 * i) / 5000.0) + ((n * 7919 + i) % 13);
        text += QByteArray::number(value, 'f', 3) + (i + 1 < series ? "," : "\n");
    }
    return text;
}

// Counts the canvas's paint events, so a timing is known to include its picture.
class PaintCounter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }

    int paints = 0;
};

double cpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Timing
{
    double wall = 0; // ms
    double cpu = 0;  // ms of the process's CPU time: what a shared machine's load moves less
};

// From `change` to the canvas painted, the window's pending events done.
template<typename Change>
Timing timePicture(PaintCounter *counter, Change change)
{
    const int before = counter->paints;
    const double cpuBefore = cpuMilliseconds();
    QElapsedTimer timer;
    timer.start();
    change();
    while (counter->paints == before && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return {timer.nsecsElapsed() / 1e6, cpuMilliseconds() - cpuBefore};
}

QByteArray summary(QVector<Timing> timings)
{
    QVector<double> wall;
    QVector<double> cpu;
    for (const Timing &timing : timings) {
        wall << timing.wall;
        cpu << timing.cpu;
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return QStringLiteral("%1 ms median (%2 to %3), CPU %4 ms (%5 to %6)")
        .arg(wall.at(wall.size() / 2), 0, 'f', 1)
        .arg(wall.first(), 0, 'f', 1)
        .arg(wall.last(), 0, 'f', 1)
        .arg(cpu.at(cpu.size() / 2), 0, 'f', 1)
        .arg(cpu.first(), 0, 'f', 1)
        .arg(cpu.last(), 0, 'f', 1)
        .toUtf8();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int series = argc > 1 ? std::clamp(atoi(argv[1]), 1, 16) : 16;
    const int samples = argc > 2 ? std::clamp(atoi(argv[2]), 50, 100000) : 100000;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 9;

    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("view")));
    auto *toggle = new QAction(QStringLiteral("Plot"), &window);
    toggle->setCheckable(true);
    auto *dock = new PlotDock(toggle, &window);
    toggle->setChecked(true);
    window.findChild<QSpinBox *>(QStringLiteral("sbPlotWindow"))->setValue(samples);
    window.resize(1280, 800);
    window.show();
    window.resizeDocks({dock}, {560}, Qt::Vertical);
    auto *view = window.findChild<PlotView *>(QStringLiteral("plotView"));
    // The bench asks for each picture itself; the dock's own would fall into the next timing.
    auto *redrawTimer = window.findChild<QTimer *>(QStringLiteral("plotRedrawTimer"));
    PaintCounter counter;
    view->canvas()->installEventFilter(&counter);
    QCoreApplication::processEvents();

    // Read in reads of about 4 KiB, as a pseudo-terminal hands them over.
    QByteArrayList reads{QByteArray()};
    for (qint64 n = 0; n < samples; ++n) {
        if (reads.last().size() >= 4096) {
            reads.append(QByteArray());
        }
        reads.last() += line(series, n);
    }
    QElapsedTimer feedTimer;
    feedTimer.start();
    for (const QByteArray &read : qAsConst(reads)) {
        dock->receive(read);
    }
    const double feedMs = feedTimer.nsecsElapsed() / 1e6;
    timePicture(&counter, [] {}); // the picture the lines asked for

    QVector<Timing> redraws;
    QVector<Timing> repaints;
    for (int round = 0; round < rounds; ++round) {
        dock->receive(line(series, samples + round));
        redrawTimer->stop();
        redraws << timePicture(&counter, [view] { view->showUntil(view->shownUntil() + 1); });
        repaints << timePicture(&counter, [view] { view->canvas()->update(); });
    }
    printf("%d series x %d samples, canvas %dx%d, %s\n", series, samples,
           view->canvas()->width(), view->canvas()->height(),
           qPrintable(QGuiApplication::platformName()));
    printf("reading the lines:         %8.3f us a line (%.0f ms for all)\n",
           feedMs * 1000 / samples, feedMs);
    printf("a new line's picture:      %s, %d rounds\n", summary(redraws).constData(), rounds);
    printf("repaint, nothing changed:  %s\n", summary(repaints).constData());
    return 0;
}
