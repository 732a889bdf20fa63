// File transfers over a pseudo-terminal: the CPU the program spends per megabyte and the
// throughput of XMODEM/YMODEM (ours) and ZMODEM (lrzsz's sz and rz), against writing and
// reading the same file raw. socat makes the pseudo-terminal and runs lrzsz (or cat) on its
// far end, so that neither the relay nor the far end is counted in the program's CPU.
//
//   transferbench [--megabytes M] [--repeat N] [--cases a,b,...] [--line pty|raw|rfc2217]
//                 [--chardelay on|off]
//
// With --line raw or rfc2217 the program reaches the pseudo-terminal through a real ser2net,
// which by default waits a little after each read from the line for more (its chardelay).
#include "anyport.h"
#include "filesender.h"
#include "xmodemreceiver.h"
#include "xmodemsender.h"
#include "zmodemrunner.h"

#include "ser2netserver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <sys/resource.h>

namespace {

QTextStream out(stdout);

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray digest(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        return {};
    }
    return hash.result();
}

// The device: socat's pseudo-terminal with a shell command on its far end, run in `folder`.
class FarEnd
{
public:
    FarEnd(const QString &folder, const QString &command)
        : link(folder + QStringLiteral("/line"))
    {
        // lrzsz's progress is of no interest here.
        socat.setStandardErrorFile(QProcess::nullDevice());
        socat.start(QStringLiteral("socat"),
                    {QStringLiteral("PTY,raw,echo=0,link=") + link,
                     QStringLiteral("SYSTEM:cd '%1' && %2").arg(folder, command)});
        socat.waitForStarted(10000);
        for (int tries = 0; tries < 500 && !QFile::exists(link); ++tries) {
            QThread::msleep(10);
        }
    }

    ~FarEnd()
    {
        socat.terminate();
        if (!socat.waitForFinished(5000)) {
            socat.kill();
            socat.waitForFinished(5000);
        }
    }

    QString path() const { return link; }
    // The event loop runs meanwhile: the port still has the last answer to write.
    bool waitForExit()
    {
        if (socat.state() != QProcess::NotRunning) {
            QEventLoop loop;
            QObject::connect(&socat, qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
                             &loop, &QEventLoop::quit);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return socat.state() == QProcess::NotRunning;
    }

private:
    QString link;
    QProcess socat;
};

struct Figures
{
    double seconds = 0;
    double cpu = 0;
    bool exact = false;
};

// Runs the event loop until `done` says so; the clocks start and stop around it. `done` is
// asked again at least every `wakeMs`, for conditions that no event of ours announces.
template<typename Done>
Figures measure(Done done, int wakeMs = 1000)
{
    Figures figures;
    QElapsedTimer clock;
    QTimer wake;
    wake.start(wakeMs);
    const double cpu = cpuSeconds();
    clock.start();
    while (!done() && clock.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    figures.seconds = clock.elapsed() / 1000.0;
    figures.cpu = cpuSeconds() - cpu;
    return figures;
}

void attach(AnyPort *port, Transfer *transfer)
{
    QObject::connect(port, &QIODevice::readyRead, transfer,
                     [port, transfer] { transfer->feed(port->readAll()); });
    QObject::connect(transfer, &Transfer::output, port,
                     [port](const QByteArray &data) { port->write(data); });
}

Figures runCase(const QString &name, const QString &file, const QByteArray &sum,
                const QString &line, bool chardelay)
{
    QTemporaryDir device;
    QTemporaryDir mine;
    const bool sending = name.endsWith(QLatin1String("send"));
    const bool plain = name.startsWith(QLatin1String("plain"));
    const bool zmodem = name.startsWith(QLatin1String("ZMODEM"));
    const QString fileName = QFileInfo(file).fileName();
    if (!sending) {
        QFile::copy(file, device.filePath(fileName));
    }
    QString command;
    if (plain) {
        // The file goes out only once the program asks with a byte: a ser2net opening the
        // line late would otherwise miss its start.
        command = sending ? QStringLiteral("cat > '%1'").arg(fileName)
                          : QStringLiteral("head -c 1 > /dev/null && cat '%1'").arg(fileName);
    } else if (zmodem) {
        command = sending ? QStringLiteral("rz -b") : QStringLiteral("sz -b '%1'").arg(fileName);
    } else {
        command = sending ? QStringLiteral("rb -b") : QStringLiteral("sb -k -b '%1'").arg(fileName);
    }
    FarEnd far(device.path(), command);
    QScopedPointer<Ser2netServer> server;
    if (line != QLatin1String("pty")) {
        server.reset(new Ser2netServer(far.path(),
                                       line == QLatin1String("raw") ? Ser2netServer::Raw
                                                                    : Ser2netServer::Rfc2217,
                                       chardelay ? QByteArray()
                                                 : QByteArray("    chardelay: false\n")));
        if (!server->start()) {
            out << name << ": ser2net did not start\n";
            return {};
        }
    }
    AnyPort port;
    port.setPortName(server ? server->address() : far.path());
    QEventLoop opening;
    QObject::connect(&port, &Port::opened, &opening, &QEventLoop::quit);
    if (!port.open(QIODevice::ReadWrite)) {
        out << name << ": " << port.errorString() << '\n';
        return {};
    }
    if (port.isOpening()) {
        QTimer::singleShot(10000, &opening, &QEventLoop::quit);
        opening.exec();
    }
    const qint64 size = QFileInfo(file).size();
    Figures figures;
    if (plain && sending) {
        FileSender sender(port);
        bool over = false;
        QObject::connect(&sender, &FileSender::finished, [&over] { over = true; });
        sender.start(file);
        // Done when the far end holds the whole file, not when the last byte left for the
        // line: a network port's socket buffers take megabytes at once. cat ends only when
        // socat is stopped, so its file's size is what tells.
        const QString copy = device.filePath(fileName);
        figures = measure([&] { return over && QFileInfo(copy).size() >= size; }, 5);
        figures.exact = digest(copy) == sum;
    } else if (plain) {
        qint64 received = 0;
        QFile copy(mine.filePath(fileName));
        copy.open(QIODevice::WriteOnly);
        QObject::connect(&port, &QIODevice::readyRead, [&] {
            const QByteArray data = port.readAll();
            received += data.size();
            copy.write(data);
        });
        port.write("g");
        figures = measure([&] { return received >= size; });
        copy.close();
        figures.exact = digest(copy.fileName()) == sum;
    } else {
        QScopedPointer<Transfer> transfer;
        if (zmodem) {
            transfer.reset(new ZmodemRunner(sending, {sending ? file : mine.path()}));
        } else if (sending) {
            transfer.reset(new XmodemSender(Transfer::Ymodem, {file}));
        } else {
            transfer.reset(new XmodemReceiver(Transfer::Ymodem, mine.path()));
        }
        attach(&port, transfer.data());
        transfer->start();
        bool over = false;
        bool done = false;
        QObject::connect(transfer.data(), &Transfer::finished,
                         [&](Transfer::Outcome outcome) {
                             over = true;
                             done = outcome == Transfer::Done;
                         });
        figures = measure([&over] { return over; });
        far.waitForExit();
        figures.exact = done
            && digest(sending ? device.filePath(fileName) : mine.filePath(fileName)) == sum;
    }
    return figures;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int megabytes = 8;
    int repeat = 1;
    QString line = QStringLiteral("pty");
    bool chardelay = true;
    QStringList cases{QStringLiteral("plain send"),  QStringLiteral("YMODEM send"),
                      QStringLiteral("ZMODEM send"), QStringLiteral("plain receive"),
                      QStringLiteral("YMODEM receive"), QStringLiteral("ZMODEM receive")};
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--megabytes")) {
            megabytes = arguments.at(i + 1).toInt();
        } else if (arguments.at(i) == QLatin1String("--repeat")) {
            repeat = arguments.at(i + 1).toInt();
        } else if (arguments.at(i) == QLatin1String("--cases")) {
            cases = arguments.at(i + 1).split(QLatin1Char(','));
        } else if (arguments.at(i) == QLatin1String("--line")) {
            line = arguments.at(i + 1);
        } else if (arguments.at(i) == QLatin1String("--chardelay")) {
            chardelay = arguments.at(i + 1) != QLatin1String("off");
        }
    }
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("firmware.bin"));
    {
        QByteArray bytes(megabytes * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator generator(34);
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        QFile write(file);
        write.open(QIODevice::WriteOnly);
        write.write(bytes);
    }
    const QByteArray sum = digest(file);
    const double mb = megabytes;

    out << "| case | MB/s | of plain | CPU s/MB | % of a core | exact |\n"
           "|---|---|---|---|---|---|\n";
    double plainRate[2] = {0, 0};
    for (const QString &name : cases) {
        QVector<double> rates;
        QVector<double> cpus;
        QVector<double> shares;
        bool exact = true;
        for (int run = 0; run < repeat; ++run) {
            const Figures figures = runCase(name, file, sum, line, chardelay);
            rates << (figures.seconds > 0 ? mb / figures.seconds : 0);
            cpus << figures.cpu / mb;
            shares << (figures.seconds > 0 ? 100 * figures.cpu / figures.seconds : 0);
            exact = exact && figures.exact;
        }
        const int way = name.endsWith(QLatin1String("send")) ? 0 : 1;
        const double rate = median(rates);
        if (name.startsWith(QLatin1String("plain"))) {
            plainRate[way] = rate;
        }
        out << "| " << name << " | " << QString::number(rate, 'f', 2) << " | "
            << (plainRate[way] > 0 ? QString::number(100 * rate / plainRate[way], 'f', 0)
                                         + QStringLiteral(" %")
                                   : QStringLiteral("–"))
            << " | " << QString::number(median(cpus), 'f', 3) << " | "
            << QString::number(median(shares), 'f', 0) << " | " << (exact ? "yes" : "NO")
            << " |\n";
        out.flush();
    }
    return 0;
}
