// Feeds a fixed stream through a pseudo-terminal into an open main window as fast as the
// line takes it, and the same stream into a plain read() loop, which is the limit of the
// path; prints throughput, CPU time and resident memory for each.
//
// termbench [megabytes]          runs every case, each in a process of its own
// termbench --case NAME READER MB  runs one case and prints its raw figures

#include "mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct Case
{
    const char *name;
    const char *label;
    double defaultMegabytes;
};

const Case cases[] = {
    {"text", "text, 80-character lines", 4},
    {"text-stamps", "text, 80-character lines, timestamps", 4},
    {"hex", "hex, random bytes", 2},
};

const int lineLength = 80;

QByteArray makeStream(const QString &name, qint64 size)
{
    QByteArray stream;
    stream.reserve(int(size));
    if (name == "hex") {
        QRandomGenerator random(20240611);
        while (stream.size() < size) {
            stream += char(random.bounded(256));
        }
        return stream;
    }
    const QByteArray filler = "The quick brown fox jumps over the lazy dog; 0123456789 ";
    for (int line = 0; stream.size() + lineLength + 1 <= size; ++line) {
        QByteArray text = QByteArray::number(line).rightJustified(8, '0') + ' ';
        while (text.size() < lineLength) {
            text += filler.left(lineLength - text.size());
        }
        stream += text + '\n';
    }
    return stream;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

qint64 residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE *statm = fopen("/proc/self/statm", "r")) {
        if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        fclose(statm);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

// The writer is a process of its own, so its CPU time is not counted as the reader's.
pid_t startWriter(int master, const QByteArray &stream)
{
    const pid_t pid = fork();
    if (pid == 0) {
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) & ~O_NONBLOCK);
        qint64 done = 0;
        while (done < stream.size()) {
            const ssize_t n = write(master, stream.constData() + done, stream.size() - done);
            if (n < 0) {
                _exit(1);
            }
            done += n;
        }
        // Closing the master would hang up the line before the reader has everything.
        for (;;) {
            pause();
        }
    }
    return pid;
}

void stopWriter(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct Figures
{
    qint64 bytes = 0;
    double seconds = 0;
    double cpu = 0;
    qint64 residentGrowth = 0;
    bool complete = false;
};

Figures readLoop(int master, const QString &slavePath, const QByteArray &stream)
{
    Figures figures;
    const int slave = open(QFile::encodeName(slavePath).constData(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);

    const qint64 residentBefore = residentBytes();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    const pid_t writer = startWriter(master, stream);
    static char buffer[65536];
    while (figures.bytes < stream.size()) {
        const ssize_t n = read(slave, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        figures.bytes += n;
    }
    figures.seconds = clock.nsecsElapsed() / 1e9;
    figures.cpu = cpuSeconds() - cpuBefore;
    figures.residentGrowth = residentBytes() - residentBefore;
    figures.complete = figures.bytes == stream.size();
    stopWriter(writer);
    close(slave);
    return figures;
}

// Characters the view holds, without the paragraph breaks.
qint64 shownCharacters(const QTextDocument *document)
{
    return document->characterCount() - document->blockCount();
}

Figures windowLoop(int master, const QString &slavePath, const QString &name,
                   const QByteArray &stream)
{
    Figures figures;
    MainWindow window;
    window.show();
    auto *port = window.findChild<QComboBox *>(QStringLiteral("cbPort"));
    auto *baud = window.findChild<QComboBox *>(QStringLiteral("cbBaud"));
    auto *log = window.findChild<QPlainTextEdit *>(QStringLiteral("log"));
    const bool hex = name == "hex";
    const bool stamps = name == "text-stamps";
    window.findChild<QAbstractButton *>(hex ? "rbHex" : "rbAscii")->click();
    auto *timestamp = window.findChild<QAbstractButton *>(QStringLiteral("cbTimestamp"));
    if (timestamp->isChecked() != stamps) {
        timestamp->click();
    }
    port->setEditText(slavePath);
    baud->setEditText(QStringLiteral("115200"));
    window.findChild<QAbstractButton *>(QStringLiteral("pbOpen"))->click();
    QCoreApplication::processEvents();

    // Every line of the text stream becomes one paragraph of 80 characters, behind its
    // timestamp; every byte of the hex stream becomes two digits.
    const qint64 lines = stream.size() / (lineLength + 1);
    const qint64 base = shownCharacters(log->document());
    const qint64 target = hex ? 2 * stream.size()
                              : lines * (lineLength + (stamps ? 21 : 0));

    const qint64 residentBefore = residentBytes();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    const pid_t writer = startWriter(master, stream);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (shownCharacters(log->document()) - base >= target || clock.elapsed() > 600000) {
            QCoreApplication::quit();
        }
    });
    poll.start(5);
    QCoreApplication::exec();
    figures.seconds = clock.nsecsElapsed() / 1e9;
    figures.cpu = cpuSeconds() - cpuBefore;
    figures.residentGrowth = residentBytes() - residentBefore;
    figures.complete = shownCharacters(log->document()) - base == target;
    figures.bytes = stream.size();
    stopWriter(writer);
    return figures;
}

int runCase(int argc, char **argv, const QString &name, const QString &reader, double megabytes)
{
    // Settings go to a directory of their own, never to the user's.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    for (auto format : {QSettings::IniFormat, QSettings::NativeFormat}) {
        QSettings::setPath(format, QSettings::UserScope, home.filePath(QStringLiteral("config")));
        QSettings::setPath(format, QSettings::SystemScope, home.filePath(QStringLiteral("sys")));
    }
    QDir::setCurrent(home.path());

    const QByteArray stream = makeStream(name, qint64(megabytes * 1e6));
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        perror("pseudo-terminal");
        return 1;
    }
    const QString slavePath = QString::fromLocal8Bit(ptsname(master));
    termios tio{};
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);

    const Figures figures = reader == "read" ? readLoop(master, slavePath, stream)
                                             : windowLoop(master, slavePath, name, stream);
    close(master);
    printf("%lld %.6f %.6f %lld %d\n", figures.bytes, figures.seconds, figures.cpu,
           figures.residentGrowth, figures.complete ? 1 : 0);
    return figures.complete ? 0 : 2;
}

bool runChild(const QString &name, const QString &reader, double megabytes, Figures *figures)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--case", name, reader, QString::number(megabytes)});
    child.waitForFinished(-1);
    const QList<QByteArray> fields = child.readAllStandardOutput().simplified().split(' ');
    if (child.exitStatus() != QProcess::NormalExit || fields.size() != 5) {
        // Qt's warnings are noise in the table; they matter only when a case broke.
        fputs(child.readAllStandardError().constData(), stderr);
        return false;
    }
    figures->bytes = fields[0].toLongLong();
    figures->seconds = fields[1].toDouble();
    figures->cpu = fields[2].toDouble();
    figures->residentGrowth = fields[3].toLongLong();
    figures->complete = fields[4] == "1";
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--case") == 0) {
        return runCase(argc, argv, argv[2], argv[3], atof(argv[4]));
    }
    QCoreApplication app(argc, argv);
    const double scale = argc > 1 ? atof(argv[1]) : 0;

    printf("%-40s %6s | %8s %9s %9s | %8s %9s\n", "stream", "MB", "MB/s", "CPU s/MB",
           "RSS MB/MB", "read()", "CPU s/MB");
    int failures = 0;
    for (const Case &streamCase : cases) {
        const double megabytes = scale > 0 ? scale : streamCase.defaultMegabytes;
        Figures shown;
        Figures limit;
        if (!runChild(streamCase.name, "window", megabytes, &shown)
            || !runChild(streamCase.name, "read", megabytes, &limit)) {
            printf("%-40s failed to run\n", streamCase.label);
            ++failures;
            continue;
        }
        const double mb = shown.bytes / 1e6;
        printf("%-40s %6.1f | %8.2f %9.3f %9.1f | %8.1f %9.4f%s\n", streamCase.label, mb,
               mb / shown.seconds, shown.cpu / mb, shown.residentGrowth / 1e6 / mb,
               limit.bytes / 1e6 / limit.seconds, limit.cpu / (limit.bytes / 1e6),
               shown.complete && limit.complete ? "" : "  (incomplete)");
        fflush(stdout);
        failures += shown.complete && limit.complete ? 0 : 1;
    }
    printf("MB/s: megabytes received and shown per second of wall time; CPU s/MB: user and\n"
           "system time of the receiving process per megabyte; RSS MB/MB: growth of resident\n"
           "memory per megabyte shown. read(): the same stream read by a plain read() loop.\n");
    return failures == 0 ? 0 : 1;
}
