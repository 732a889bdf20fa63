// What a script costs on top of the stream it reads: a pseudo-terminal carries lines of text
// paced at a serial rate into a session with its port open, as a run without a window has
// it: once with nothing but the session reading, and once for each script below. The
// figure is the CPU time of the receiving thread.
//
// scriptbench [--seconds S] [--baud B] [--repeat N] [--cases a,b]

#include "session.h"
#include "sessionscript.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

struct Case
{
    const char *name;
    const char *script; // none: the port alone
};

const Case cases[] = {
    {"stream", nullptr},
    {"sleep", "sleep(1e9)"},
    {"expect-miss", "while true do port.expect('login: ', 1e9) end"},
    {"expect-line", "while true do port.expect('\\n', 1e9) end"},
    {"expect-field", "while true do port.expect('seq=(\\\\d+) ', 1e9) end"},
    {"readline", "while true do port.readline(1e9) end"},
    {"trigger", "port.on('seq=\\\\d+7 ', function(m) end) sleep(1e9)"},
};

double threadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// Lines as a busy board logs them, 80 bytes with the line feed.
QByteArray makeLines(qint64 size)
{
    QByteArray stream;
    stream.reserve(int(size));
    for (qint64 line = 0; stream.size() < size; ++line) {
        QByteArray text = "I (" + QByteArray::number(line * 3) + ") sensor: seq="
            + QByteArray::number(line) + " temp=21.5 hum=40 ";
        text += QByteArray(79 - text.size(), 'x') + '\n';
        stream += text;
    }
    return stream;
}

// Writes every millisecond what the line carries by then, a tenth of the rate in bytes per
// second, until `stop`. A thread: its CPU time is not the receiving thread's.
void writePaced(int master, const QByteArray &stream, qint64 baud, const std::atomic<bool> &stop)
{
    const double start = now();
    qint64 done = 0;
    timespec tick{};
    clock_gettime(CLOCK_MONOTONIC, &tick);
    while (!stop && done < stream.size()) {
        tick.tv_nsec += 1000000;
        if (tick.tv_nsec >= 1000000000) {
            tick.tv_nsec -= 1000000000;
            ++tick.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
        const qint64 due = std::min<qint64>(stream.size(), qint64((now() - start) * baud / 10));
        while (done < due && !stop) {
            const ssize_t n = write(master, stream.constData() + done, size_t(due - done));
            if (n > 0) {
                done += n;
            } else {
                usleep(1000);
            }
        }
    }
}

// The share of a core the receiving thread took, in percent; negative when the case failed.
double runCase(const Case &which, double seconds, qint64 baud)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return -1;
    }
    termios tio{};
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    // The writer must not block once the reader stops at the end.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    Session session;
    session.readOnArrival();
    session.chooseBaudRate(int(baud));
    session.open(QString::fromLocal8Bit(ptsname(master)));
    if (!session.isOpen()) {
        close(master);
        return -1;
    }
    qint64 received = 0;
    QObject::connect(&session, &Session::received, &session,
                     [&received](const QByteArray &data) { received += data.size(); });
    QTemporaryDir folder;
    SessionScript *script = session.script();
    if (which.script) {
        QFile file(folder.filePath(QStringLiteral("bench.lua")));
        if (!file.open(QIODevice::WriteOnly) || file.write(which.script) < 0) {
            return -1;
        }
        file.close();
        if (!script->start(file.fileName())) {
            std::fprintf(stderr, "%s\n", qPrintable(script->errorText()));
            return -1;
        }
    }
    const QByteArray stream = makeLines(qint64(seconds * baud / 10) + 80);
    std::atomic<bool> stop{false};
    std::thread writer(writePaced, master, std::cref(stream), baud, std::cref(stop));
    const double cpuBefore = threadCpuSeconds();
    const double start = now();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = threadCpuSeconds() - cpuBefore;
    const double wall = now() - start;
    stop = true;
    writer.join();
    const bool failed = which.script && !script->isRunning();
    session.close();
    close(master);
    if (failed) {
        std::fprintf(stderr, "%s: the script ended: %s\n", which.name,
                     qPrintable(script->errorText()));
        return -1;
    }
    if (received < qint64(seconds * baud / 10 * 0.9)) {
        std::fprintf(stderr, "%s: only %lld bytes came\n", which.name, received);
    }
    return 100 * cpu / wall;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    double seconds = 10;
    qint64 baud = 12000000;
    int repeat = 3;
    QStringList wanted;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &option = arguments.at(i);
        const QString &value = arguments.at(i + 1);
        if (option == QLatin1String("--seconds")) {
            seconds = value.toDouble();
        } else if (option == QLatin1String("--baud")) {
            baud = value.toLongLong();
        } else if (option == QLatin1String("--repeat")) {
            repeat = value.toInt();
        } else if (option == QLatin1String("--cases")) {
            wanted = value.split(QLatin1Char(','));
        } else {
            std::fprintf(stderr, "usage: scriptbench [--seconds S] [--baud B] [--repeat N] "
                                 "[--cases a,b]\n");
            return 1;
        }
    }
    QTextStream out(stdout);
    out << QStringLiteral("%1 baud, %2 s a case, median of %3\n\n")
               .arg(baud)
               .arg(seconds)
               .arg(repeat);
    out << QStringLiteral("| case | % core | over the stream |\n|---|---|---|\n");
    out.flush();
    double stream = -1;
    for (const Case &which : cases) {
        if (!wanted.isEmpty() && !wanted.contains(QLatin1String(which.name))
            && qstrcmp(which.name, "stream") != 0) {
            continue;
        }
        QVector<double> figures;
        for (int i = 0; i < repeat; ++i) {
            figures << runCase(which, seconds, baud);
        }
        std::sort(figures.begin(), figures.end());
        const double median = figures.at(figures.size() / 2);
        if (!which.script) {
            stream = median;
        }
        out << QStringLiteral("| %1 | %2 | %3 |\n")
                   .arg(QLatin1String(which.name))
                   .arg(median, 0, 'f', 1)
                   .arg(which.script ? QString::number(median - stream, 'f', 1)
                                     : QStringLiteral("-"));
        out.flush();
    }
    return 0;
}
