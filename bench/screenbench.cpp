// Feeds text through a shown terminal screen (View > Terminal's widget) at 80x24, read by
// read from the event loop as the port delivers it: flat out, then paced at a serial line's
// rate, and prints what it took.
//
// screenbench [--megabytes M] [--seconds S] [--baud B] [--read BYTES]
//   M (default 10) megabytes flat out; then S seconds (default 10) paced at B baud (default
//   12000000: a tenth of it in bytes a second, delivered every millisecond).

#include "terminalview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long residentKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A board's log: lines of 40 to 79 characters, one in eight behind a colour.
QByteArray makeText(qint64 size)
{
    QRandomGenerator random(42);
    QByteArray text;
    text.reserve(int(size) + 100);
    static const char words[] = "abcdefghijklmnopqrstuvwxyz0123456789 ";
    int line = 0;
    while (text.size() < size) {
        const bool coloured = ++line % 8 == 0;
        if (coloured) {
            text += "\x1b[1;32m";
        }
        const int length = 40 + int(random.bounded(40));
        for (int i = 0; i < length; ++i) {
            text += words[random.bounded(int(sizeof words) - 1)];
        }
        if (coloured) {
            text += "\x1b[0m";
        }
        text += "\r\n";
    }
    text.truncate(int(size));
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    double megabytes = 10;
    double seconds = 10;
    qint64 baud = 12000000;
    int readSize = 4096;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--megabytes")) {
            megabytes = args.at(i + 1).toDouble();
        } else if (args.at(i) == QLatin1String("--seconds")) {
            seconds = args.at(i + 1).toDouble();
        } else if (args.at(i) == QLatin1String("--baud")) {
            baud = args.at(i + 1).toLongLong();
        } else if (args.at(i) == QLatin1String("--read")) {
            readSize = qMax(1, args.at(i + 1).toInt());
        }
    }

    QMainWindow window;
    auto *view = new TerminalView(&window);
    window.setCentralWidget(view);
    window.show();
    window.resize(window.size() - view->size() + view->sizeFor(80, 24));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500 || view->columns() != 80 || view->rows() != 24) {
        app.processEvents(QEventLoop::AllEvents, 50);
        if (settle.elapsed() > 10000) {
            std::fprintf(stderr, "the view did not reach 80x24\n");
            return 1;
        }
    }
    std::printf("screen %dx%d, reads of %d bytes, platform %s\n", view->columns(), view->rows(),
                readSize, qPrintable(QGuiApplication::platformName()));

    // Flat out: a read, then whatever the event loop has to do (the frames), then the next.
    const QByteArray text = makeText(qint64(megabytes * 1e6));
    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    wall.start();
    for (int at = 0; at < text.size(); at += readSize) {
        view->feed(QByteArray::fromRawData(text.constData() + at,
                                           qMin(readSize, text.size() - at)));
        app.processEvents();
    }
    // The last frame.
    QElapsedTimer last;
    last.start();
    while (last.elapsed() < 40) {
        app.processEvents(QEventLoop::AllEvents, 5);
    }
    const double flatSeconds = wall.nsecsElapsed() / 1e9;
    const double flatCpu = cpuSeconds() - cpuBefore;
    std::printf("flat out: %.1f MB in %.2f s: %.1f MB/s, %.3f CPU s/MB\n", text.size() / 1e6,
                flatSeconds, text.size() / 1e6 / flatSeconds, flatCpu / (text.size() / 1e6));

    // Paced: every millisecond what the line carried by then.
    const double bytesPerSecond = baud / 10.0;
    const QByteArray stream = makeText(qint64(bytesPerSecond * seconds) + 1);
    qint64 sent = 0;
    qint64 lateMs = 0;
    QElapsedTimer paced;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 due = qMin(qint64(stream.size()),
                                qint64(paced.nsecsElapsed() / 1e9 * bytesPerSecond));
        if (due > sent) {
            view->feed(QByteArray::fromRawData(stream.constData() + sent, int(due - sent)));
            lateMs = qMax(lateMs, qint64((due - sent) / bytesPerSecond * 1000));
            sent = due;
        }
        if (sent >= stream.size()) {
            tick.stop();
            app.quit();
        }
    });
    const double pacedCpuBefore = cpuSeconds();
    paced.start();
    tick.start();
    app.exec();
    const double pacedSeconds = paced.nsecsElapsed() / 1e9;
    const double pacedCpu = cpuSeconds() - pacedCpuBefore;
    std::printf("paced at %lld baud: %.1f MB in %.2f s, %.1f %% of a core, longest gap between "
                "reads %lld ms\n",
                baud, stream.size() / 1e6, pacedSeconds, 100.0 * pacedCpu / pacedSeconds, lateMs);
    std::printf("peak resident memory %.1f MB (scrollback limit %d lines)\n",
                residentKilobytes() / 1024.0, view->scrollbackLimit());
    return 0;
}
