#include "commandline.h"
#include "process.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    prepareProcess();
    // Help, the version and mistakes are answered before the application object exists, so
    // they need no display. An option unknown here may be one of Qt's (-style, -platform):
    // QApplication takes those out of the arguments, and what is left is read again.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    CommandLine line = parseCommandLine(arguments);
    if (line.action != CommandLine::Run && line.unknownOptions.isEmpty()) {
        const QCoreApplication core(argc, argv);
        return line.finish();
    }
    QApplication app(argc, argv);
    if (line.action != CommandLine::Run) {
        line = parseCommandLine(QCoreApplication::arguments());
        if (line.action != CommandLine::Run) {
            return line.finish();
        }
    }
    // Lets Wayland desktops match the window to the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(TARNWICK_APP_ID));
    MainWindow window;
    window.applyStartOptions(line.options);
    window.show();
    return app.exec();
}
