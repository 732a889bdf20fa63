#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks of this run, on top of the stored state; what is not given
// leaves the stored value.
struct StartOptions
{
    QString port; // opened at start when given
    int baud = 0; // 0: the stored rate
    std::optional<bool> hex;
    std::optional<bool> timestamps;
};

// The command line read: the window runs with `options`, or the program ends at once.
struct CommandLine
{
    enum Action { Run, Help, Version, Fail };

    Action action = Run;
    QString error;
    StartOptions options; // its port is the first of `ports`
    // Each port named opens in a window of its own.
    QStringList ports;
    // Runs a program of its own even while another one runs for this user and store.
    bool newInstance = false;
    // A script to run against the port with no window (--run); the run then ends with the
    // script.
    QString script;
    // Options this parser does not know, which may be Qt's own: QApplication takes those
    // out of the arguments, so it has to judge them first.
    QStringList unknownOptions;

    // Prints the help, the version, or the error and the usage (on standard error), and
    // returns the exit status. The usage names the program from the application object.
    int finish() const;
    // The command line of a run, to be read by a program with another working directory.
    QStringList handOverArguments() const;
};

CommandLine parseCommandLine(const QStringList &arguments);

// The program's arguments as text, from the bytes the system passed.
QStringList decodeArguments(int argc, char *argv[]);
