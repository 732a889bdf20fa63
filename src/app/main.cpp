#include "commandline.h"
#include "process.h"
#include "program.h"
#include "scriptrun.h"

#include <QApplication>

#include <cstdio>

namespace {

// Whether QApplication can start. Without a display it aborts, and an unknown option that
// might have been Qt's is then better reported as unknown.
bool displayReachable(const QStringList &arguments)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
        || arguments.contains(QStringLiteral("-platform"))
        || arguments.contains(QStringLiteral("--platform"));
#else
    Q_UNUSED(arguments)
    return true;
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    // Help, the version and mistakes are answered before the application object exists, so
    // they need no display. An option unknown here may be one of Qt's (-style, -platform):
    // QApplication takes those out of the arguments, and what is left is read again.
    const QStringList arguments = decodeArguments(argc, argv);
    CommandLine line = parseCommandLine(arguments);
    // A script runs with no display at all, never in a running program: no option is Qt's.
    if (!line.script.isEmpty()) {
        ignoreBrokenPipes();
        const QCoreApplication core(argc, argv);
        return line.action == CommandLine::Run ? runScript(line) : line.finish();
    }
    if (line.action != CommandLine::Run
        && (line.unknownOptions.isEmpty() || !displayReachable(arguments))) {
        const QCoreApplication core(argc, argv); // the usage names the program from it
        return line.finish();
    }
    prepareProcess();
    QApplication app(argc, argv);
    if (line.action != CommandLine::Run) {
        // QApplication took its own options out of argv.
        line = parseCommandLine(decodeArguments(argc, argv));
        if (line.action != CommandLine::Run) {
            return line.finish();
        }
    }
    // Lets Wayland desktops match the window to the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(TARNWICK_APP_ID));
    Program *program = Program::instance();
    if (!line.newInstance) {
        QString why;
        if (program->handOver(line.handOverArguments(), &why)) {
            return 0;
        }
        if (!why.isEmpty()) {
            std::fprintf(stderr, "tarnwick: %s; starting a program of its own\n",
                         why.toLocal8Bit().constData());
        }
    }
    program->openWindows(line.options, line.ports);
    const int status = app.exec();
    // The windows delete themselves once closed, but only the event loop would get to it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    program->stopListening();
    return status;
}
