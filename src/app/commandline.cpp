#include "commandline.h"

#include "networkaddress.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Not addHelpOption(): its --help-all goes through a path that ends the process at once.
struct Parser
{
    Parser();

    QCommandLineParser parser;
    const QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options.")};
    const QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information.")};
    const QCommandLineOption baud{{QStringLiteral("b"), QStringLiteral("baud")},
                                  QStringLiteral("Open the port at <rate> baud."),
                                  QStringLiteral("rate")};
    const QCommandLineOption hex{QStringLiteral("hex"),
                                 QStringLiteral("Show received bytes as hexadecimal.")};
    const QCommandLineOption text{QStringLiteral("text"),
                                  QStringLiteral("Show received bytes as text.")};
    const QCommandLineOption timestamps{
        QStringLiteral("timestamps"),
        QStringLiteral("Put the time in front of every entry, or not."), QStringLiteral("on|off")};
    const QCommandLineOption run{
        QStringLiteral("run"),
        QStringLiteral("Run the Lua script <file> against the port, with no window and no "
                       "display, and exit with its status: 0 when it ends, N for exit(N), 2 "
                       "when it fails, 3 when the port does not open. The port opens with the "
                       "stored line settings and rate, or the rate of --baud."),
        QStringLiteral("file")};
    const QCommandLineOption newInstance{
        QStringLiteral("new-instance"),
        QStringLiteral("Start a program of its own even while Tarnwick runs. Both write the "
                       "same settings when their last window closes: the one closed last "
                       "wins, and what was changed in the other is lost.")};
};

Parser::Parser()
{
    parser.setApplicationDescription(QStringLiteral("Terminal for serial lines (UART)."));
    parser.addPositionalArgument(
        QStringLiteral("port"),
        QStringLiteral("Serial port to open at start: a path such as /dev/ttyUSB0, or a name "
                       "under /dev such as ttyUSB0, or a port on another machine: "
                       "rfc2217://HOST:PORT or tcp://HOST:PORT. Each port given opens in a window of its "
                       "own. While Tarnwick runs, the windows open in the running program."),
        QStringLiteral("[port...]"));
    parser.addOptions({help, version, baud, hex, text, timestamps, run, newInstance});
}

// How often an option was given, under any of its names.
int occurrences(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    int count = 0;
    const QStringList given = parser.optionNames();
    for (const QString &name : given) {
        count += option.names().contains(name) ? 1 : 0;
    }
    return count;
}

// Why `port` cannot be a serial port or a network address, or nothing. A name without a
// folder is one under /dev, as the serial port takes it; other systems name their ports in
// ways no file shows. A port that does not exist may be one not plugged in yet: the window
// says so and waits.
QString portProblem(const QString &port)
{
    const NetworkAddress address = NetworkAddress::parse(port);
    if (address.kind != NetworkAddress::Local) {
        return address.problem.isEmpty() ? QString()
                                         : QStringLiteral("'%1': %2").arg(port, address.problem);
    }
#ifdef Q_OS_UNIX
    const bool path = port.startsWith(QLatin1Char('/')) || port.startsWith(QLatin1String("./"))
        || port.startsWith(QLatin1String("../"));
    const QFileInfo file(path ? port : QStringLiteral("/dev/") + port);
    // A bare name says which file it stands for.
    const QString name = path ? QStringLiteral("'%1'").arg(port)
                              : QStringLiteral("'%1' (%2)").arg(port, file.filePath());
    if (file.isDir()) {
        return QStringLiteral("%1 is a folder, not a serial port").arg(name);
    }
#else
    Q_UNUSED(port)
#endif
    return QString();
}

// The first thing wrong with the options, or nothing.
QString readOptions(const Parser &p, StartOptions *options, QStringList *portList)
{
    const QCommandLineParser &parser = p.parser;
    if (parser.isSet(p.baud)) {
        bool ok = false;
        options->baud = parser.value(p.baud).toInt(&ok);
        if (!ok || options->baud <= 0) {
            return QStringLiteral("--baud: '%1' is not a baud rate; give a whole number from 1 "
                                  "to %2, such as 115200")
                .arg(parser.value(p.baud))
                .arg(std::numeric_limits<qint32>::max());
        }
    }
    if (parser.isSet(p.hex) && parser.isSet(p.text)) {
        return QStringLiteral("--hex and --text exclude each other");
    }
    if (parser.isSet(p.hex) || parser.isSet(p.text)) {
        options->hex = parser.isSet(p.hex);
    }
    if (parser.isSet(p.timestamps)) {
        const QString value = parser.value(p.timestamps);
        if (value != QLatin1String("on") && value != QLatin1String("off")) {
            return QStringLiteral("--timestamps: '%1' is neither on nor off").arg(value);
        }
        options->timestamps = value == QLatin1String("on");
    }
    const QStringList ports = parser.positionalArguments();
    if (parser.isSet(p.run)) {
        // A script runs against one port and shows nothing.
        for (const QCommandLineOption *view : {&p.hex, &p.text, &p.timestamps}) {
            if (parser.isSet(*view)) {
                return QStringLiteral("--%1 means nothing to --run: it shows no window")
                    .arg(view->names().last());
            }
        }
        if (ports.size() > 1) {
            return QStringLiteral("--run runs against one port, not %1").arg(ports.size());
        }
        if (parser.value(p.run).isEmpty()) {
            return QStringLiteral("--run: no script named");
        }
    }
    for (const QString &port : ports) {
        const QString problem = portProblem(port);
        if (!problem.isEmpty()) {
            return problem;
        }
    }
    *portList = ports;
    options->port = ports.value(0);
    return QString();
}

} // namespace

QStringList decodeArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        QString text = QFile::decodeName(argv[i]);
#ifdef Q_OS_UNIX
        // Bytes the locale's encoding has no character for come back changed, and the path
        // then names nothing: the file such a link leads to stands in for it.
        if (QFile::encodeName(text) != QByteArray(argv[i])) {
            if (char *resolved = ::realpath(argv[i], nullptr)) {
                const QString target = QFile::decodeName(resolved);
                if (QFile::encodeName(target) == QByteArray(resolved)) {
                    text = target;
                }
                ::free(resolved);
            }
        }
#endif
        arguments << text;
    }
    return arguments;
}

CommandLine parseCommandLine(const QStringList &arguments)
{
    Parser p;
    CommandLine line;
    line.action = CommandLine::Fail;
    if (!p.parser.parse(arguments)) {
        line.unknownOptions = p.parser.unknownOptionNames();
        line.error = p.parser.errorText();
        line.script = p.parser.value(p.run);
        return line;
    }
    for (const QCommandLineOption &option : {p.help, p.version, p.baud, p.hex, p.text,
                                             p.timestamps, p.run, p.newInstance}) {
        if (occurrences(p.parser, option) > 1) {
            line.error = QStringLiteral("--%1 given more than once").arg(option.names().last());
            return line;
        }
    }
    // Help goes out even when other options are wrong: whoever asked for it wants to know
    // how to write them.
    if (p.parser.isSet(p.help)) {
        line.action = CommandLine::Help;
    } else if (p.parser.isSet(p.version)) {
        line.action = CommandLine::Version;
    } else {
        line.error = readOptions(p, &line.options, &line.ports);
        line.newInstance = p.parser.isSet(p.newInstance);
        line.script = p.parser.value(p.run);
        line.action = line.error.isEmpty() ? CommandLine::Run : CommandLine::Fail;
    }
    return line;
}

int CommandLine::finish() const
{
    QString text;
    switch (action) {
    case Help:
        text = Parser().parser.helpText();
        break;
    case Version:
        text = QStringLiteral("tarnwick " TARNWICK_VERSION "\n");
        break;
    case Fail:
        text = QStringLiteral("tarnwick: %1\n\n%2").arg(error, Parser().parser.helpText());
        break;
    case Run:
        break;
    }
    std::fputs(text.toLocal8Bit().constData(), action == Fail ? stderr : stdout);
    return action == Fail ? 1 : 0;
}

QStringList CommandLine::handOverArguments() const
{
    QStringList arguments{QStringLiteral("tarnwick")};
    if (options.baud > 0) {
        arguments << QStringLiteral("--baud") << QString::number(options.baud);
    }
    if (options.hex) {
        arguments << (*options.hex ? QStringLiteral("--hex") : QStringLiteral("--text"));
    }
    if (options.timestamps) {
        arguments << QStringLiteral("--timestamps")
                  << (*options.timestamps ? QStringLiteral("on") : QStringLiteral("off"));
    }
    // "--" keeps a port named like an option a port. A bare name means the same file
    // anywhere; a path from here does not.
    arguments << QStringLiteral("--");
    for (const QString &port : ports) {
        const bool relative = port.startsWith(QLatin1String("./"))
            || port.startsWith(QLatin1String("../"));
        arguments << (relative ? QFileInfo(port).absoluteFilePath() : port);
    }
    return arguments;
}
