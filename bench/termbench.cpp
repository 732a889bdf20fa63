// Feeds fixed streams through a pseudo-terminal into an open main window, as fast as the line
// takes them and paced at serial line rates, with the window drawn by an X server of its own;
// beside them the same streams read by a plain read() loop, which is the limit of the path.
// Also times the start-up to a shown window and the close with 1,000 and 10,000 saved macros
// and with a send history of 1,000,000 commands.
//
// termbench [--seconds S] [--megabytes M] [--repeat N] [--streams a,b] [--paces a,b]
//                                   runs every case, each in a process of its own
// termbench --case STREAM READER BAUD MB   one case; BAUD 0 is as fast as the line takes it
// termbench --store DIR MACROS             writes a settings store with that many macros
// termbench --history DIR COMMANDS         writes a settings store with that long a history
// termbench --startup DIR                  starts a main window on that store and closes it
// termbench --find LINES                   finds text in a view of that many lines
// termbench --scrollback LIMIT SECONDS BAUD  a paced text stream into a view with that limit

#include "process.h"
#include "commandhistory.h"
#include "findbar.h"
#include "hexdump.h"
#include "receiveview.h"
#include "macrostore.h"
#include "mainwindow.h"
#include "networkport.h"
#include "ser2netserver.h"
#include "settings.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Stream
{
    const char *name;
    const char *label;
    double flatMegabytes; // as fast as the line takes it
};

const Stream streams[] = {
    {"text", "text", 8},
    {"text-stamps", "text, timestamps", 8},
    {"hex", "hex", 4},
    // View > Device Colours on: the plain lines, and every line coloured as an embedded
    // framework's log is (a colour, the line, a reset).
    {"text-colours", "text, colours on", 8},
    {"coloured", "coloured lines", 8},
    // A device that echoes a long word: lines of 100,000 digits without a space.
    {"long-words", "long words", 2},
    // Three readings a line, as a board prints them for a plotter; with the plot closed and open.
    {"numbers", "numbers", 8},
    {"numbers-plot", "numbers, plot", 8},
    // The plot at its largest window, Show 100,000: the same lines, and lines of 16 numbers.
    {"numbers-plot-100k", "numbers, 100k", 8},
    {"numbers16-plot-100k", "16 nums, 100k", 8},
    // The text lines with View > Highlight on and the ten Log levels rules; lines of a
    // framework's log (E/W/I/D levels) with it on; hex shown as a dump.
    {"text-highlight", "text, highlight", 8},
    {"levels", "log levels", 8},
    {"levels-highlight", "log levels, highlight", 8},
    {"hexdump", "hex dump", 4},
    // The text lines into a view that keeps 20,000 paragraphs: past the limit it drops as
    // many as come.
    {"text-limit", "text, scrollback 20,000", 8},
};

const qint64 paces[] = {0, 115200, 921600, 12000000};

// A case is behind when the view shows its last byte later than this after the writer is done.
const double keepUpSeconds = 0.5;
const int lineLength = 80;
const int longWordLength = 100000;
const int numberLength = 9; // "+0012.345"
const QByteArray colourPrefix = "\x1b[0;32m";
const QByteArray colourSuffix = "\x1b[0m";

bool numbersStream(const QString &name)
{
    return name.startsWith(QLatin1String("numbers"));
}

int numbersPerLine(const QString &name)
{
    return name.startsWith(QLatin1String("numbers16")) ? 16 : 3;
}

// "+0012.345,-0001.234,+1013.250" without its line feed.
int numbersLength(const QString &name)
{
    return numbersPerLine(name) * (numberLength + 1) - 1;
}

// The characters a line shows, and the bytes it takes on the line (line feed included).
int shownPerLine(const QString &name)
{
    return name == "long-words" ? longWordLength
        : numbersStream(name)   ? numbersLength(name)
                                : lineLength;
}

int bytesPerLine(const QString &name)
{
    return shownPerLine(name) + 1
        + (name == "coloured" ? colourPrefix.size() + colourSuffix.size() : 0);
}

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

QByteArray makeStream(const QString &name, qint64 size)
{
    QByteArray stream;
    stream.reserve(int(size));
    if (name == "hex" || name == "hexdump") {
        QRandomGenerator random(20240611);
        while (stream.size() < size) {
            stream += char(random.bounded(256));
        }
        return stream;
    }
    if (numbersStream(name)) {
        const int count = numbersPerLine(name);
        for (int line = 0; stream.size() + numbersLength(name) + 1 <= size; ++line) {
            for (int i = 0; i < count; ++i) {
                // A slow wave, a saw tooth and a step pattern, shifted for the further ones.
                const int shifted = line + 37 * (i / 3);
                const double value = i % 3 == 0 ? 20 + 5 * std::sin(shifted / 50.0)
                    : i % 3 == 1                 ? -(shifted % 1000) / 100.0
                                                 : 1013.25 + (shifted % 7);
                char text[16];
                std::snprintf(text, sizeof text, "%+09.3f", value);
                stream += text;
                stream += i + 1 < count ? ',' : '\n';
            }
        }
        return stream;
    }
    if (name == "long-words") {
        while (stream.size() + longWordLength + 1 <= size) {
            stream += QByteArray(longWordLength, '4') + '\n';
        }
        return stream;
    }
    if (name.startsWith(QLatin1String("levels"))) {
        static const char *const levels[] = {"I", "I", "I", "D", "W", "E", "I", "V"};
        for (int line = 0; stream.size() + lineLength + 1 <= size; ++line) {
            QByteArray text = QByteArray(levels[line % 8]) + " ("
                + QByteArray::number(line).rightJustified(8, '0') + ") wifi: ";
            while (text.size() < lineLength) {
                text += "station connected, rssi -40 dBm, channel 6; ";
            }
            stream += text.left(lineLength) + '\n';
        }
        return stream;
    }
    const bool coloured = name == "coloured";
    const QByteArray filler = "The quick brown fox jumps over the lazy dog; 0123456789 ";
    for (int line = 0; stream.size() + bytesPerLine(name) <= size; ++line) {
        QByteArray text = QByteArray::number(line).rightJustified(8, '0') + ' ';
        while (text.size() < lineLength) {
            text += filler.left(lineLength - text.size());
        }
        stream += coloured ? colourPrefix + text + colourSuffix + '\n' : text + '\n';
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

// User and system time of a process ("self", or the X server's number) in the kernel's clock
// ticks, as /proc counts them.
qint64 processCpuTicks(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray line = stat.readAll();
    // The command name may hold spaces; the fields after it are fixed: utime is the 12th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return 0;
    }
    return fields[11].toLongLong() + fields[12].toLongLong();
}

// User and system time of another process, such as the X server.
double processCpuSeconds(pid_t pid)
{
    return pid <= 0 ? 0 : processCpuTicks(QString::number(pid)) / double(sysconf(_SC_CLK_TCK));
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

struct Writer
{
    pid_t pid = -1;
    int doneFd = -1; // the writer sends the monotonic time at which its last byte went out
};

// The writer is a process of its own, so its CPU time is not counted as the reader's. Paced,
// it writes what the line would have carried by now, every millisecond; a byte on the line
// takes ten bit times (start, eight data bits, stop).
Writer startWriter(int master, const QByteArray &stream, qint64 baud)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) & ~O_NONBLOCK);
        const double bytesPerSecond = baud / 10.0;
        timespec tick{};
        clock_gettime(CLOCK_MONOTONIC, &tick);
        const double start = double(tick.tv_sec) + tick.tv_nsec / 1e9;
        qint64 done = 0;
        while (done < stream.size()) {
            qint64 due = stream.size();
            if (baud > 0) {
                // Whole milliseconds only: writing whatever is due the moment the last write
                // returns would hand the line over a few bytes at a time, with a wake-up of
                // the reader for each, which no serial adapter does.
                tick.tv_nsec += 1000000;
                if (tick.tv_nsec >= 1000000000) {
                    tick.tv_nsec -= 1000000000;
                    ++tick.tv_sec;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
                const double elapsed = std::floor((monotonicSeconds() - start) * 1000) / 1000;
                due = std::min(due, qint64(elapsed * bytesPerSecond));
            }
            while (done < due) {
                const ssize_t n = write(master, stream.constData() + done, size_t(due - done));
                if (n < 0) {
                    _exit(1);
                }
                done += n;
            }
        }
        const double finished = monotonicSeconds();
        if (write(pipeFds[1], &finished, sizeof finished) != sizeof finished) {
            _exit(1);
        }
        // Closing the master would hang up the line before the reader has everything.
        for (;;) {
            pause();
        }
    }
    close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

// Stops the writer and returns when it finished writing.
double stopWriter(const Writer &writer)
{
    double finished = 0;
    if (read(writer.doneFd, &finished, sizeof finished) != sizeof finished) {
        finished = 0;
    }
    close(writer.doneFd);
    kill(writer.pid, SIGKILL);
    waitpid(writer.pid, nullptr, 0);
    return finished;
}

struct Figures
{
    qint64 bytes = 0;
    double seconds = 0;   // first byte written to last byte shown
    double cpu = 0;       // of the receiving process
    double serverCpu = 0; // of the X server
    double residentGrowth = 0;
    double lag = 0;       // last byte on the line to last byte shown
    double longestStall = 0;
    bool complete = false;
};

const int figureCount = 8;

QByteArray formatFigures(const Figures &f)
{
    return QByteArray::number(f.bytes) + ' ' + QByteArray::number(f.seconds, 'f', 6) + ' '
        + QByteArray::number(f.cpu, 'f', 6) + ' ' + QByteArray::number(f.serverCpu, 'f', 6)
        + ' ' + QByteArray::number(f.residentGrowth, 'f', 0) + ' '
        + QByteArray::number(f.lag, 'f', 6) + ' ' + QByteArray::number(f.longestStall, 'f', 6)
        + ' ' + (f.complete ? '1' : '0');
}

bool parseFigures(const QByteArray &line, Figures *f)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() != figureCount) {
        return false;
    }
    f->bytes = fields[0].toLongLong();
    f->seconds = fields[1].toDouble();
    f->cpu = fields[2].toDouble();
    f->serverCpu = fields[3].toDouble();
    f->residentGrowth = fields[4].toDouble();
    f->lag = fields[5].toDouble();
    f->longestStall = fields[6].toDouble();
    f->complete = fields[7] == "1";
    return true;
}

// Reads the stream from `fd` as fast as it comes: the pseudo-terminal's slave side, or a
// connection to ser2net, whose telnet the decoder takes off when given.
Figures readLoop(int master, int fd, const QByteArray &stream, TelnetDecoder *decoder = nullptr)
{
    Figures figures;
    const qint64 residentBefore = residentBytes();
    const double cpuBefore = cpuSeconds();
    const double start = monotonicSeconds();
    const Writer writer = startWriter(master, stream, 0);
    static char buffer[65536];
    QByteArray data;
    QVector<TelnetEvent> events;
    while (figures.bytes < stream.size()) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        if (decoder) {
            data.clear();
            events.clear();
            decoder->decode(buffer, int(n), &data, &events);
            figures.bytes += data.size();
        } else {
            figures.bytes += n;
        }
    }
    const double end = monotonicSeconds();
    figures.seconds = end - start;
    figures.cpu = cpuSeconds() - cpuBefore;
    figures.residentGrowth = residentBytes() - residentBefore;
    figures.complete = figures.bytes == stream.size();
    figures.lag = end - stopWriter(writer);
    return figures;
}

// Characters the view holds, without the paragraph breaks.
qint64 shownCharacters(const QTextDocument *document)
{
    return document->characterCount() - document->blockCount();
}

void waitUntilExposed(QWidget *window)
{
    const double deadline = monotonicSeconds() + 10;
    while (!(window->windowHandle() && window->windowHandle()->isExposed())
           && monotonicSeconds() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// How the stream reaches its reader, the window or a plain read() loop: from the
// pseudo-terminal itself, or through a ser2net on this machine that serves it with line
// control (telnet, RFC 2217) or as raw TCP, with ser2net's own buffer or one of 64 KiB.
struct Route
{
    enum Path { Local, Rfc2217, Tcp };
    Path path = Local;
    bool window = true;
    bool bigBuffer = false;
};

// "window" and "read" for the pseudo-terminal; "rfc2217" and "tcp", each with "read-" before
// it for the read() loop and "-64k" after it for the larger buffer.
bool parseRoute(QString name, Route *route)
{
    route->window = !name.startsWith(QLatin1String("read"));
    name.remove(QRegularExpression(QStringLiteral("^read-?")));
    route->bigBuffer = name.endsWith(QLatin1String("-64k"));
    name.remove(QRegularExpression(QStringLiteral("-64k$")));
    static const QHash<QString, Route::Path> paths = {
        {QStringLiteral(""), Route::Local},
        {QStringLiteral("window"), Route::Local},
        {QStringLiteral("rfc2217"), Route::Rfc2217},
        {QStringLiteral("tcp"), Route::Tcp},
    };
    const auto found = paths.find(name);
    if (found == paths.end() || (route->window && name.isEmpty())
        || (*found == Route::Local && route->bigBuffer)) {
        return false;
    }
    route->path = *found;
    return true;
}

// A ser2net serving the pseudo-terminal on the route, running and taking connections; null
// for the pseudo-terminal itself or when ser2net did not start.
Ser2netServer *startSer2net(const QString &slavePath, const Route &route)
{
    if (route.path == Route::Local) {
        return nullptr;
    }
    auto *server = new Ser2netServer(
        slavePath, route.path == Route::Rfc2217 ? Ser2netServer::Rfc2217 : Ser2netServer::Raw,
        route.bigBuffer ? QByteArray("    dev-to-net-bufsize: 65536\n") : QByteArray());
    if (!server->start()) {
        fprintf(stderr, "termbench: ser2net did not start\n");
        delete server;
        return nullptr;
    }
    return server;
}

// ser2net opens the device when a client connects; the master hangs up while no one holds
// the slave side open.
bool waitForDevice(int master, double deadline)
{
    for (;;) {
        pollfd p{master, POLLIN, 0};
        poll(&p, 1, 0);
        if (!(p.revents & POLLHUP)) {
            return true;
        }
        if (monotonicSeconds() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(1000);
    }
}

// Runs the event loop for a while.
void processEventsFor(double seconds)
{
    const double until = monotonicSeconds() + seconds;
    while (monotonicSeconds() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(1000);
    }
}

// The window's port is open and, over the network, the server holds the device open and has
// answered (or let pass the time for) every setting: nothing more is said on the line but
// the stream. False when that took too long.
bool settle(int master, Route::Path path, QPlainTextEdit *log)
{
    const double deadline = monotonicSeconds() + 20;
    while (!log->toPlainText().contains(QLatin1String("Port open ok"))) {
        if (monotonicSeconds() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (path == Route::Local) {
        return true;
    }
    if (!waitForDevice(master, deadline)) {
        return false;
    }
    // A setting the server does not confirm is reported when its time is up.
    processEventsFor((path == Route::Rfc2217 ? NetworkPort::ConfirmTimeoutMs : 0) / 1000.0 + 0.5);
    return true;
}

// Opens the device in a shown window, through ser2net unless the path is local.
struct OpenWindow
{
    OpenWindow(const QString &slavePath, const Route &route, qint64 baud)
        : server(startSer2net(slavePath, route))
    {
        if (route.path != Route::Local && !server) {
            return;
        }
        window.reset(new MainWindow);
        window->show();
        waitUntilExposed(window.data());
        window->findChild<QComboBox *>(QStringLiteral("cbPort"))
            ->setEditText(server ? server->address() : slavePath);
        window->findChild<QComboBox *>(QStringLiteral("cbBaud"))
            ->setEditText(QString::number(baud > 0 ? baud : 115200));
    }

    // After the window's view settings are made.
    bool open(int master, Route::Path path)
    {
        if (!window) {
            return false;
        }
        window->findChild<QAbstractButton *>(QStringLiteral("pbOpen"))->click();
        return settle(master, path, window->findChild<QPlainTextEdit *>(QStringLiteral("log")));
    }

    QScopedPointer<Ser2netServer> server; // outlives the window, which closes its connection
    QScopedPointer<MainWindow> window;
};

Figures windowLoop(int master, const QString &slavePath, const Route &route, const QString &name,
                   qint64 baud, const QByteArray &stream)
{
    Figures figures;
    OpenWindow opened(slavePath, route, baud);
    if (!opened.window) {
        return figures;
    }
    MainWindow &window = *opened.window;
    auto *log = window.findChild<QPlainTextEdit *>(QStringLiteral("log"));
    const bool dump = name == "hexdump";
    const bool hex = name == "hex" || dump;
    const bool stamps = name == "text-stamps";
    window.findChild<QAbstractButton *>(hex ? "rbHex" : "rbAscii")->click();
    window.findChild<QAction *>(QStringLiteral("actionHexDump"))->setChecked(dump);
    if (name == "text-limit") {
        window.findChild<ReceiveView *>(QStringLiteral("receiveView"))->setScrollback(20000);
    }
    window.findChild<QAction *>(QStringLiteral("actionHighlight"))
        ->setChecked(name.endsWith(QLatin1String("highlight")));
    window.findChild<QAction *>(QStringLiteral("actionAnsiColours"))
        ->setChecked(name == "coloured" || name == "text-colours");
    auto *timestamp = window.findChild<QAbstractButton *>(QStringLiteral("cbTimestamp"));
    if (timestamp->isChecked() != stamps) {
        timestamp->click();
    }
    if (!opened.open(master, route.path)) {
        fprintf(stderr, "termbench: the port did not open\n");
        return figures;
    }

    // Every line of the text stream becomes one paragraph of 80 characters, behind its
    // timestamp; every byte of the hex stream becomes two digits.
    if (name.startsWith(QLatin1String("numbers")) && name.contains(QLatin1String("-plot"))) {
        window.findChild<QAction *>(QStringLiteral("actionPlot"))->trigger();
        if (name.endsWith(QLatin1String("-100k"))) {
            window.findChild<QSpinBox *>(QStringLiteral("sbPlotWindow"))->setValue(100000);
        }
        QCoreApplication::processEvents();
    }
    const qint64 lines = stream.size() / bytesPerLine(name);
    const qint64 base = shownCharacters(log->document());
    // A dump row: 16 bytes in 78 characters, the last row as long as its bytes make it.
    const qint64 rows = stream.size() / 16;
    const qint64 rest = stream.size() % 16;
    const qint64 target = dump ? rows * 78 + (rest ? 62 + rest : 0)
        : hex                  ? 2 * stream.size()
                               : lines * (shownPerLine(name) + (stamps ? 21 : 0));
    const pid_t server = qEnvironmentVariableIntValue("TERMBENCH_SERVER_PID");
    // A dump's rows share paragraphs as lines, and their breaks count as characters: it is
    // shown once its last row is.
    const qint64 lastRow = rest ? rows * 16 : (rows - 1) * 16;
    const QString lastRowText = HexDump::row(lastRow, stream.mid(int(lastRow)));
    // With a limit, the last line shows; the message about the limit may follow it.
    const bool limited = name == "text-limit";
    const QString lastLine =
        QString::fromLatin1(stream.left(stream.size() - 1).mid(stream.lastIndexOf('\n', -2) + 1));
    auto shown = [&] {
        const QTextBlock last = log->document()->lastBlock();
        return dump      ? last.text().endsWith(lastRowText)
            : limited    ? last.text() == lastLine || last.previous().text() == lastLine
                         : shownCharacters(log->document()) - base >= target;
    };

    const qint64 residentBefore = residentBytes();
    const double cpuBefore = cpuSeconds();
    const double serverCpuBefore = processCpuSeconds(server);
    const double start = monotonicSeconds();
    const Writer writer = startWriter(master, stream, baud);
    // The same timer looks for the end and measures how long the event loop kept it waiting.
    double lastTick = start;
    double shownAt = 0;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const double now = monotonicSeconds();
        figures.longestStall = std::max(figures.longestStall, now - lastTick);
        lastTick = now;
        if (shown() || now - start > 600) {
            shownAt = now;
            QCoreApplication::quit();
        }
    });
    poll.start(5);
    QCoreApplication::exec();
    // What is still to be painted is the X server's work for this case too.
    QCoreApplication::processEvents();
    window.update();
    QCoreApplication::processEvents();
    figures.seconds = shownAt - start;
    figures.cpu = cpuSeconds() - cpuBefore;
    figures.serverCpu = processCpuSeconds(server) - serverCpuBefore;
    figures.residentGrowth = residentBytes() - residentBefore;
    figures.complete = dump || limited ? shown()
                                       : shownCharacters(log->document()) - base == target;
    figures.bytes = stream.size();
    // Paced, a writer held up by a full buffer does not mean the view kept up: the line
    // would have delivered the last byte on time.
    const double finished = stopWriter(writer);
    figures.lag = shownAt - (baud > 0 ? start + stream.size() / (baud / 10.0) : finished);
    return figures;
}

// Settings go to a directory of their own, never to the user's.
void useHome(const QString &home)
{
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/config"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home));
    for (auto format : {QSettings::IniFormat, QSettings::NativeFormat}) {
        QSettings::setPath(format, QSettings::UserScope, home + "/config");
        QSettings::setPath(format, QSettings::SystemScope, home + "/sys");
    }
    QDir::setCurrent(home);
}

// The master side of a raw pseudo-terminal, which the bench plays the device on.
int openDevice(QString *slavePath)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        perror("pseudo-terminal");
        return -1;
    }
    *slavePath = QString::fromLocal8Bit(ptsname(master));
    termios tio{};
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    return master;
}

// Counts what wakes the program: every return of the event loop from waiting, and the
// timers that fired, by their owner.
class WakeCounter : public QObject
{
public:
    WakeCounter()
    {
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this,
                [this] { ++wakeUps; });
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::Timer && receiver != ignored) {
            QString owner = QLatin1String(receiver->metaObject()->className());
            if (!receiver->objectName().isEmpty()) {
                owner += QLatin1Char('/') + receiver->objectName();
            }
            if (receiver->parent()) {
                owner += QStringLiteral(" in ")
                    + QLatin1String(receiver->parent()->metaObject()->className());
            }
            ++timers[owner];
        }
        return false;
    }

    QObject *ignored = nullptr;
    int wakeUps = 0;
    QMap<QString, int> timers;
};

// A window with its port open and nothing coming from the device: the CPU it takes in
// `seconds`, and what woke it. Prints "TICKS WAKE-UPS" and a line per timer that fired.
// Unless `blinking`, the text cursor of the focused send line stands still, as the desktop's
// setting for it can make it, so that what is left is the port's and the view's own.
int idleCase(int argc, char **argv, const QString &pathName, double seconds, bool blinking)
{
    QTemporaryDir home;
    useHome(home.path());
    QApplication app(argc, argv);
    if (!blinking) {
        QApplication::setCursorFlashTime(0);
    }
    Route route;
    QString slavePath;
    const int master = openDevice(&slavePath);
    if (!parseRoute(pathName, &route) || !route.window || master < 0) {
        return 1;
    }
    OpenWindow opened(slavePath, route, 115200);
    if (!opened.open(master, route.path)) {
        fprintf(stderr, "termbench: the port did not open\n");
        return 2;
    }
    // As the user's window, in front with the send line focused, so its cursor blinks.
    opened.window->activateWindow();
    QApplication::setActiveWindow(opened.window.data());
    opened.window->findChild<QComboBox *>(QStringLiteral("cbSend"))->setFocus();
    processEventsFor(0.2);
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &app, &QCoreApplication::quit);
    WakeCounter counter;
    counter.ignored = &end;
    const qint64 before = processCpuTicks(QStringLiteral("self"));
    end.start(int(seconds * 1000));
    QCoreApplication::exec();
    const qint64 ticks = processCpuTicks(QStringLiteral("self")) - before;
    printf("%lld %d\n", static_cast<long long>(ticks), counter.wakeUps);
    for (auto timer = counter.timers.cbegin(); timer != counter.timers.cend(); ++timer) {
        printf("%s: %d\n", qPrintable(timer.key()), timer.value());
    }
    fflush(stdout);
    close(master);
    return 0;
}

Figures readPseudoTerminal(int master, const QString &slavePath, const QByteArray &stream)
{
    const int slave = open(QFile::encodeName(slavePath).constData(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    const Figures figures = readLoop(master, slave, stream);
    close(slave);
    return figures;
}

// Writes a line feed on the device until one comes out of the socket, then takes what else
// comes: until then the stream could go to the connection of Ser2netServer's probe, which
// ser2net may still be closing.
bool reachDevice(int master, int fd, TelnetDecoder *decoder)
{
    const double deadline = monotonicSeconds() + 20;
    char buffer[4096];
    QByteArray data;
    QVector<TelnetEvent> events;
    bool reached = false;
    while (monotonicSeconds() < deadline) {
        if (!reached && write(master, "\n", 1) != 1) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, reached ? 200 : 100) <= 0) {
            if (reached) {
                return true;
            }
            continue;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        if (decoder) {
            decoder->decode(buffer, int(n), &data, &events);
        } else {
            data.append(buffer, int(n));
        }
        reached = data.contains('\n');
    }
    return false;
}

// The limit of the path through ser2net: a plain socket that reads what comes and, for
// telnet, takes the protocol off with the program's decoder; it answers no negotiation.
Figures readSer2net(int master, const QString &slavePath, const Route &route,
                    const QByteArray &stream)
{
    const QScopedPointer<Ser2netServer> server(startSer2net(slavePath, route));
    if (!server) {
        return {};
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Figures figures;
    TelnetDecoder decoder;
    TelnetDecoder *telnet = route.path == Route::Rfc2217 ? &decoder : nullptr;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && reachDevice(master, fd, telnet)) {
        figures = readLoop(master, fd, stream, telnet);
    }
    close(fd);
    return figures;
}

int runCase(int argc, char **argv, const QString &name, const QString &reader, qint64 baud,
            double megabytes)
{
    QTemporaryDir home;
    useHome(home.path());
    QApplication app(argc, argv);

    const QByteArray stream = makeStream(name, qint64(megabytes * 1e6));
    QString slavePath;
    const int master = openDevice(&slavePath);
    if (master < 0) {
        return 1;
    }

    Route route;
    if (!parseRoute(reader, &route)) {
        fprintf(stderr, "termbench: no reader %s\n", qPrintable(reader));
        return 1;
    }
    const Figures figures = route.window ? windowLoop(master, slavePath, route, name, baud, stream)
        : route.path == Route::Local     ? readPseudoTerminal(master, slavePath, stream)
                                         : readSer2net(master, slavePath, route, stream);
    close(master);
    printf("%s\n", formatFigures(figures).constData());
    return figures.complete ? 0 : 2;
}

// Realistic macros: a name, a command with escapes, a three-key shortcut each, every tenth
// one repeating.
int writeStore(int argc, char **argv, const QString &home, int count)
{
    useHome(home);
    QApplication app(argc, argv);
    QList<Macro_t> macros;
    for (int i = 0; i < count; ++i) {
        Macro_t macro;
        macro.name = QStringLiteral("macro %1").arg(i);
        macro.data = QStringLiteral("AT+CMD=%1\\r\\n").arg(i);
        macro.keys = QKeySequence(Qt::CTRL + Qt::ALT + Qt::Key_F1 + i % 12,
                                  Qt::Key_0 + (i / 12) % 10, Qt::Key_A + i / 120);
        macro.interval = i % 10 == 0 ? 1000 : 0;
        macros.append(macro);
    }
    QScopedPointer<QSettings> store(Settings::instance()->openStore(Detect));
    writeMacros(store.data(), macros);
    return 0;
}

// Commands of the length a modem or a shell on a board gets, each one different.
int writeHistory(int argc, char **argv, const QString &home, int count)
{
    useHome(home);
    QApplication app(argc, argv);
    QStringList history;
    history.reserve(count);
    for (int i = 0; i < count; ++i) {
        history.append(QStringLiteral("AT+CMD=%1\\r\\n").arg(i));
    }
    QScopedPointer<QSettings> store(Settings::instance()->openStore(Detect));
    store->setValue(QStringLiteral("commandhistory"), encodeCommandHistory(history));
    return 0;
}

// Prints the seconds to a shown window and to close it. With a send history, also the seconds
// to open and close the send line's list and to send one new command, before the close.
int startUp(int argc, char **argv, const QString &home)
{
    const double start = monotonicSeconds();
    useHome(home);
    QApplication app(argc, argv);
    auto *window = new MainWindow;
    window->show();
    waitUntilExposed(window);
    QCoreApplication::processEvents();
    const double shown = monotonicSeconds();
    QByteArray historyFigures;
    auto *line = window->findChild<QComboBox *>("cbSend");
    if (line->count() > 0) {
        line->showPopup();
        QCoreApplication::processEvents();
        line->hidePopup();
        QCoreApplication::processEvents();
        const double listed = monotonicSeconds();
        line->setEditText("AT+NEW\\r\\n");
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(line, &enter);
        QCoreApplication::processEvents();
        historyFigures = QString::asprintf(" %.6f %.6f", listed - shown,
                                           monotonicSeconds() - listed)
                             .toLatin1();
    }
    const double closing = monotonicSeconds();
    // Closing as the user does, then the window goes as at the end of main().
    window->close();
    delete window;
    printf("%.6f %.6f%s\n", shown - start, monotonicSeconds() - closing,
           historyFigures.constData());
    fflush(stdout);
    return 0;
}

// An X server of our own: its CPU time is part of what showing the data costs.
pid_t startServer(int *display)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const QByteArray fd = QByteArray::number(pipeFds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    // The server writes the number and the line feed apart; closing the pipe between the
    // two would kill it.
    QByteArray number;
    char byte = 0;
    while (read(pipeFds[0], &byte, 1) == 1 && byte != '\n') {
        number += byte;
    }
    close(pipeFds[0]);
    if (byte != '\n') {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    *display = number.toInt();
    return pid;
}

QByteArray runChild(const QStringList &arguments)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    const QByteArray out = child.readAllStandardOutput();
    if (child.exitStatus() != QProcess::NormalExit || out.isEmpty()) {
        // Qt's warnings are noise in the table; they matter only when a case broke.
        fputs(child.readAllStandardError().constData(), stderr);
    }
    return out;
}

// Each figure is the median of its own over the repeats, so one disturbed run moves none.
Figures median(QVector<Figures> runs)
{
    auto pick = [&runs](auto field) {
        std::sort(runs.begin(), runs.end(),
                  [field](const Figures &a, const Figures &b) { return a.*field < b.*field; });
        return runs.at(runs.size() / 2).*field;
    };
    Figures m;
    m.bytes = runs.first().bytes;
    m.seconds = pick(&Figures::seconds);
    m.cpu = pick(&Figures::cpu);
    m.serverCpu = pick(&Figures::serverCpu);
    m.residentGrowth = pick(&Figures::residentGrowth);
    m.lag = pick(&Figures::lag);
    m.longestStall = pick(&Figures::longestStall);
    m.complete = std::all_of(runs.begin(), runs.end(), [](const Figures &f) {
        return f.complete;
    });
    return m;
}

bool measure(const QString &name, const QString &reader, qint64 baud, double megabytes,
             int repeat, Figures *figures)
{
    QVector<Figures> runs;
    for (int i = 0; i < repeat; ++i) {
        Figures run;
        if (!parseFigures(runChild({"--case", name, reader, QString::number(baud),
                                    QString::number(megabytes)}),
                          &run)) {
            return false;
        }
        runs.append(run);
    }
    *figures = median(runs);
    return true;
}

QString paceLabel(qint64 baud)
{
    if (baud == 0) {
        return QStringLiteral("flat out");
    }
    return baud >= 1000000 ? QStringLiteral("%1 Mbaud").arg(baud / 1e6)
                           : QStringLiteral("%1 baud").arg(baud);
}

// Medians of each figure that --startup prints: the start-up to a shown window, the close
// after it and, with a send history, opening its list and sending a command.
QVector<double> startUpSeconds(const QString &home, int repeat)
{
    QVector<QVector<double>> columns;
    for (int i = 0; i < repeat; ++i) {
        const QList<QByteArray> figures = runChild({"--startup", home}).trimmed().split(' ');
        columns.resize(std::max(columns.size(), figures.size()));
        for (int column = 0; column < figures.size(); ++column) {
            columns[column].append(figures.at(column).toDouble());
        }
    }
    QVector<double> medians;
    for (QVector<double> &column : columns) {
        std::sort(column.begin(), column.end());
        medians.append(column.at(column.size() / 2));
    }
    medians.resize(std::max(medians.size(), 4));
    return medians;
}

// The find bar on a view of `lines` lines of 80 characters, the text to find only in the
// last one: how long the event loop waited at most while the bar searched and counted, against
// one call of QTextDocument::find over the same text, which holds the window for all of it.
int findCase(int argc, char **argv, int lines)
{
    QTemporaryDir home;
    useHome(home.path());
    QApplication app(argc, argv);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new QPlainTextEdit(&window);
    view->setReadOnly(true);
    auto *bar = new FindBar(view, &window);
    layout->addWidget(view);
    layout->addWidget(bar);
    const QByteArray stream = makeStream(QStringLiteral("text"), qint64(lines) * (lineLength + 1));
    view->setPlainText(QString::fromLatin1(stream) + QStringLiteral("the needle"));
    window.show();
    waitUntilExposed(&window);
    QCoreApplication::processEvents();

    double lastTick = monotonicSeconds();
    double longestStall = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = monotonicSeconds();
        longestStall = std::max(longestStall, now - lastTick);
        lastTick = now;
    });
    auto *edit = bar->findChild<QLineEdit *>(QStringLiteral("leFind"));
    bar->start();
    tick.start(1);
    lastTick = monotonicSeconds();
    const double start = lastTick;
    double foundAt = 0;
    edit->setText(QStringLiteral("NEEDLE"));
    while (bar->seeking() || bar->matchCount() < 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (foundAt == 0 && !bar->seeking()) {
            foundAt = monotonicSeconds();
        }
    }
    const double counted = monotonicSeconds();
    tick.stop();
    const bool found = view->textCursor().selectedText() == QStringLiteral("needle")
        && bar->matchCount() == 1;

    QElapsedTimer blocking;
    blocking.start();
    const QTextCursor match = view->document()->find(QStringLiteral("NEEDLE"));
    const double oneCall = blocking.nsecsElapsed() / 1e9;

    printf("find in %d lines: match at the end shown after %.3f s, all counted after %.3f s,\n"
           "longest wait of the event loop %.1f ms; one QTextDocument::find call %.1f ms%s\n",
           lines, foundAt - start, counted - start, longestStall * 1e3, oneCall * 1e3,
           found && !match.isNull() ? "" : " (not found!)");
    return found ? 0 : 2;
}

// A text stream at `baud` for `seconds` into a shown window whose view keeps at most `limit`
// paragraphs (0: all); resident memory and paragraphs once a second.
int scrollbackCase(int argc, char **argv, int limit, double seconds, qint64 baud)
{
    QTemporaryDir home;
    useHome(home.path());
    QApplication app(argc, argv);
    {
        QScopedPointer<QSettings> store(Settings::instance()->openStore(Detect));
        store->setValue(QStringLiteral("scrollback"), limit);
        store->setValue(QStringLiteral("timestamp"), false);
        store->setValue(QStringLiteral("hex"), false);
    }
    const QByteArray stream = makeStream(QStringLiteral("text"), qint64(baud / 10.0 * seconds));
    QString slavePath;
    const int master = openDevice(&slavePath);
    if (master < 0) {
        return 1;
    }

    MainWindow window;
    window.show();
    waitUntilExposed(&window);
    auto *log = window.findChild<QPlainTextEdit *>(QStringLiteral("log"));
    window.findChild<QComboBox *>(QStringLiteral("cbPort"))
        ->setEditText(slavePath);
    window.findChild<QComboBox *>(QStringLiteral("cbBaud"))->setEditText(QString::number(baud));
    window.findChild<QAbstractButton *>(QStringLiteral("pbOpen"))->click();
    QCoreApplication::processEvents();

    const QString lastLine = QString::fromLatin1(stream.left(stream.size() - 1)
                                                     .mid(stream.lastIndexOf('\n', -2) + 1));
    const double cpuBefore = cpuSeconds();
    const double start = monotonicSeconds();
    const Writer writer = startWriter(master, stream, baud);
    double lastTick = start;
    double longestStall = 0;
    double nextSample = start + 1;
    printf("limit %d, %.0f s at %lld baud:\n  s  paragraphs  RSS MB\n", limit, seconds,
           static_cast<long long>(baud));
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const double now = monotonicSeconds();
        longestStall = std::max(longestStall, now - lastTick);
        lastTick = now;
        if (now >= nextSample) {
            printf("%3.0f  %10d  %6.1f\n", now - start, log->document()->blockCount(),
                   residentBytes() / 1e6);
            fflush(stdout);
            nextSample += 1;
        }
        const QTextBlock last = log->document()->lastBlock();
        if (last.text() == lastLine || last.previous().text() == lastLine
            || now - start > seconds * 3 + 30) {
            QCoreApplication::quit();
        }
    });
    poll.start(5);
    QCoreApplication::exec();
    const double shown = monotonicSeconds();
    stopWriter(writer);
    const double mb = stream.size() / 1e6;
    printf("end %.1f s: %d paragraphs, RSS %.1f MB; CPU %.3f s/MB; longest stall %.1f ms\n",
           shown - start, log->document()->blockCount(), residentBytes() / 1e6,
           (cpuSeconds() - cpuBefore) / mb, longestStall * 1e3);
    close(master);
    return 0;
}

const struct
{
    const char *reader;
    const char *label;
} networkPaths[] = {
    {"window", "pseudo-terminal"},
    {"rfc2217", "telnet"},
    {"tcp", "raw TCP"},
    {"rfc2217-64k", "telnet, 64 KiB"},
    {"tcp-64k", "raw TCP, 64 KiB"},
};

// The streams flat out through ser2net against the same into the pseudo-terminal itself.
// Returns the cases that failed.
int networkTable(const QStringList &names, double megabytes, int repeat)
{
    int failures = 0;
    printf("\n%-17s %-16s %6s | %7s %7s %7s %7s %8s | %6s | %7s\n", "stream, flat out",
           "path", "MB", "MB/s", "CPU/MB", "X/MB", "RSS/MB", "stall ms", "share", "read()");
    for (const Stream &stream : streams) {
        if (!names.contains(stream.name)) {
            continue;
        }
        const double size = megabytes > 0 ? megabytes : stream.flatMegabytes;
        double localRate = 0;
        for (const auto &path : networkPaths) {
            const QString reader = QLatin1String(path.reader);
            Figures shown;
            Figures limit;
            if (!measure(stream.name, reader, 0, size, repeat, &shown)
                || !measure(stream.name,
                            reader == "window" ? QStringLiteral("read") : "read-" + reader, 0,
                            size, repeat, &limit)) {
                printf("%-17s %-16s failed to run\n", stream.label, path.label);
                ++failures;
                continue;
            }
            const double mb = shown.bytes / 1e6;
            const double rate = mb / shown.seconds;
            localRate = localRate > 0 ? localRate : rate;
            printf("%-17s %-16s %6.2f | %7.2f %7.3f %7.3f %7.2f %8.1f | %5.0f%% | %7.2f%s\n",
                   stream.label, path.label, mb, rate, shown.cpu / mb, shown.serverCpu / mb,
                   shown.residentGrowth / 1e6 / mb, shown.longestStall * 1e3,
                   100 * rate / localRate, limit.bytes / 1e6 / limit.seconds,
                   shown.complete && limit.complete ? "" : "  (incomplete)");
            fflush(stdout);
            failures += shown.complete && limit.complete ? 0 : 1;
        }
    }
    printf("share: MB/s as a share of the same stream's from the pseudo-terminal itself.\n"
           "read(): MB/s of a plain read() loop on the same path, the telnet taken off by the\n"
           "program's decoder. 64 KiB: ser2net with dev-to-net-bufsize: 65536.\n");
    return failures;
}

// The program connected and idle for `seconds`, per path, with the send line's cursor
// blinking and standing still: the median of its CPU ticks and of its wake-ups, and every
// timer that fired in any run. Returns the cases that failed.
int idleTable(double seconds, int repeat)
{
    int failures = 0;
    printf("\nconnected, idle for %.0f s (CPU in clock ticks of %ld Hz):\n", seconds,
           sysconf(_SC_CLK_TCK));
    for (const auto &path : networkPaths) {
        if (QByteArray(path.reader).endsWith("-64k")) {
            continue; // the server's buffer does not matter while nothing comes
        }
        for (const bool blinking : {true, false}) {
            QVector<qint64> ticks;
            QVector<qint64> wakeUps;
            QStringList timers;
            const QString label = QStringLiteral("%1, cursor %2")
                                      .arg(QLatin1String(path.label),
                                           blinking ? QStringLiteral("blinking")
                                                    : QStringLiteral("still"));
            for (int i = 0; i < std::max(3, repeat); ++i) {
                const QList<QByteArray> lines =
                    runChild({"--idle", path.reader, QString::number(seconds),
                              blinking ? "blinking" : "still"})
                        .trimmed()
                        .split('\n');
                const QList<QByteArray> figures = lines.first().split(' ');
                if (figures.size() != 2) {
                    break;
                }
                ticks.append(figures.at(0).toLongLong());
                wakeUps.append(figures.at(1).toLongLong());
                for (const QByteArray &timer : lines.mid(1)) {
                    timers.append(QString::fromUtf8(timer));
                }
            }
            if (ticks.size() < std::max(3, repeat)) {
                printf("%-35s failed to run\n", qPrintable(label));
                ++failures;
                continue;
            }
            std::sort(ticks.begin(), ticks.end());
            std::sort(wakeUps.begin(), wakeUps.end());
            printf("%-35s %3lld ticks (%lld to %lld), %lld wake-ups%s%s\n", qPrintable(label),
                   static_cast<long long>(ticks.at(ticks.size() / 2)),
                   static_cast<long long>(ticks.first()), static_cast<long long>(ticks.last()),
                   static_cast<long long>(wakeUps.at(wakeUps.size() / 2)),
                   timers.isEmpty() ? "" : "; timers fired, per run: ",
                   qPrintable(timers.join(QLatin1String(", "))));
            fflush(stdout);
        }
    }
    return failures;
}

int runAll(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    double seconds = 10;
    double megabytes = 0;
    int repeat = 1;
    QStringList chosenStreams;
    QList<qint64> chosenPaces;
    QStringList parts = {"table", "network", "idle", "startup"};
    QStringList networkStreams = {"text", "hex"};
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--seconds") {
            seconds = args[i + 1].toDouble();
        } else if (args[i] == "--megabytes") {
            megabytes = args[i + 1].toDouble();
        } else if (args[i] == "--repeat") {
            repeat = std::max(1, args[i + 1].toInt());
        } else if (args[i] == "--streams") {
            chosenStreams = args[i + 1].split(',');
        } else if (args[i] == "--parts") {
            parts = args[i + 1].split(',');
        } else if (args[i] == "--network") {
            networkStreams = args[i + 1].split(',');
        } else if (args[i] == "--paces") {
            for (const QString &pace : args[i + 1].split(',')) {
                chosenPaces << (pace == "flat" ? 0 : pace.toLongLong());
            }
        }
    }

    int display = 0;
    const pid_t server = startServer(&display);
    if (server < 0) {
        fprintf(stderr, "termbench: cannot start Xvfb\n");
        return 1;
    }
    qputenv("DISPLAY", ":" + QByteArray::number(display));
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("TERMBENCH_SERVER_PID", QByteArray::number(server));

    int failures = 0;
    if (parts.contains("table")) {
        printf("%-17s %-11s %6s | %7s %7s %7s %6s %5s %7s %8s | %6s\n", "stream", "pace", "MB",
               "MB/s", "CPU/MB", "X/MB", "% core", "keeps", "RSS/MB", "stall ms", "read()");
    }
    for (const Stream &stream : streams) {
        if (!parts.contains("table")
            || (!chosenStreams.isEmpty() && !chosenStreams.contains(stream.name))) {
            continue;
        }
        const double flatMegabytes = megabytes > 0 ? megabytes : stream.flatMegabytes;
        Figures limit;
        if (!measure(stream.name, "read", 0, flatMegabytes, repeat, &limit)) {
            printf("%-17s read() loop failed to run\n", stream.label);
            ++failures;
            continue;
        }
        const double limitRate = limit.bytes / 1e6 / limit.seconds;
        for (qint64 baud : paces) {
            if (!chosenPaces.isEmpty() && !chosenPaces.contains(baud)) {
                continue;
            }
            const double size = baud == 0 ? flatMegabytes : baud / 10.0 * seconds / 1e6;
            Figures shown;
            if (!measure(stream.name, "window", baud, size, repeat, &shown)) {
                printf("%-17s %-11s failed to run\n", stream.label, qPrintable(paceLabel(baud)));
                ++failures;
                continue;
            }
            const double mb = shown.bytes / 1e6;
            const char *keepsUp = baud == 0 ? "-" : shown.lag <= keepUpSeconds ? "yes" : "no";
            printf("%-17s %-11s %6.2f | %7.2f %7.3f %7.3f %6.1f %5s %7.2f %8.1f | %6.3f%s\n",
                   stream.label, qPrintable(paceLabel(baud)), mb, mb / shown.seconds,
                   shown.cpu / mb, shown.serverCpu / mb,
                   100 * (shown.cpu + shown.serverCpu) / shown.seconds, keepsUp,
                   shown.residentGrowth / 1e6 / mb, shown.longestStall * 1e3,
                   mb / shown.seconds / limitRate, shown.complete ? "" : "  (incomplete)");
            fflush(stdout);
            failures += shown.complete ? 0 : 1;
        }
        printf("%-17s %-11s %6.2f | %7.1f %7.4f %7s %6s %5s %7.2f %8s |\n", stream.label,
               "read() loop", limit.bytes / 1e6, limitRate, limit.cpu / (limit.bytes / 1e6), "-",
               "-", "-", limit.residentGrowth / 1e6 / (limit.bytes / 1e6), "-");
        fflush(stdout);
    }

    if (parts.contains("network")) {
        failures += networkTable(networkStreams, megabytes, repeat);
    }
    if (parts.contains("idle")) {
        failures += idleTable(seconds, repeat);
    }
    for (int macros : parts.contains("startup") ? QVector<int>{0, 1000, 10000} : QVector<int>{}) {
        QTemporaryDir saved;
        if (macros > 0) {
            runChild({"--store", saved.path(), QString::number(macros)});
        }
        const QVector<double> times = startUpSeconds(saved.path(), std::max(3, repeat));
        printf("%5d saved macros: start-up to a shown window %.3f s, close %.3f s\n", macros,
               times.at(0), times.at(1));
    }
    if (parts.contains("startup")) {
        const int commands = 1000000;
        QTemporaryDir saved;
        runChild({"--history", saved.path(), QString::number(commands)});
        const QVector<double> times = startUpSeconds(saved.path(), std::max(3, repeat));
        printf("%d commands in the history: start-up to a shown window %.3f s, close %.3f s,\n"
               "    opening and closing the send line's list %.3f s, sending a new command %.3f s\n",
               commands, times.at(0), times.at(1), times.at(2), times.at(3));
    }

    if (parts.contains("table")) {
        printf("MB/s: megabytes received and shown per second, first byte written to last "
               "shown.\nCPU/MB, X/MB: CPU seconds per megabyte of the receiving process and of "
               "the X server.\n%% core: both together, per second of the stream. keeps: paced, "
               "the last byte shown\nat most %.1f s after the line delivered it. RSS/MB: "
               "growth of resident memory per\nmegabyte shown. stall ms: the longest gap "
               "between ticks of a 5 ms timer in the\nreceiving process. read(): MB/s as a "
               "share of the plain read() loop's.\n",
               keepUpSeconds);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // As the program does, so the figures are the program's.
    prepareProcess();
    if (argc == 6 && qstrcmp(argv[1], "--case") == 0) {
        return runCase(argc, argv, argv[2], argv[3], atoll(argv[4]), atof(argv[5]));
    }
    if (argc == 4 && qstrcmp(argv[1], "--store") == 0) {
        return writeStore(argc, argv, QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
    }
    if (argc == 4 && qstrcmp(argv[1], "--history") == 0) {
        return writeHistory(argc, argv, QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
    }
    if (argc == 3 && qstrcmp(argv[1], "--startup") == 0) {
        return startUp(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 3 && qstrcmp(argv[1], "--find") == 0) {
        return findCase(argc, argv, atoi(argv[2]));
    }
    if ((argc == 4 || argc == 5) && qstrcmp(argv[1], "--idle") == 0) {
        return idleCase(argc, argv, QString::fromLocal8Bit(argv[2]), atof(argv[3]),
                        argc == 4 || qstrcmp(argv[4], "still") != 0);
    }
    if (argc == 5 && qstrcmp(argv[1], "--scrollback") == 0) {
        return scrollbackCase(argc, argv, atoi(argv[2]), atof(argv[3]), atoll(argv[4]));
    }
    return runAll(argc, argv);
}
