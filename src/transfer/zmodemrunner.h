#pragma once

#include "transfer.h"

#include <QProcess>
#include <QStringList>

// ZMODEM by lrzsz's sz and rz, run as separate programs (lrzsz is GPL, so it is never linked):
// the line's bytes go to their standard input, their standard output goes to the line, and
// their progress is read from what they print on standard error.
class ZmodemRunner : public Transfer
{
    Q_OBJECT

public:
    // Sends the files `paths`, or receives into the folder `paths.first()`. Received files
    // keep their names; one whose name is taken gets a number after it, so nothing is
    // overwritten.
    ZmodemRunner(bool send, const QStringList &paths, QObject *parent = nullptr);
    ~ZmodemRunner() override;

    // Where sz or rz is, or an empty string when lrzsz is not installed.
    static QString program(bool send);

    // False, with errorString(), when the program cannot start.
    bool start() override;

public slots:
    void feed(const QByteArray &data) override;

protected:
    void stopped(Outcome outcome) override;

private:
    bool run(const QStringList &arguments, const QString &folder);
    void readOutput();
    void readProgress();
    void progressLine(const QString &line);
    void endReceivedFile();
    void exited(int code, QProcess::ExitStatus status);

    QStringList paths;
    QProcess *process = nullptr;
    QByteArray progressText;
    QString lastLine;
    bool receivedFileOpen = false;
    int cancelRun = 0;
    bool deviceCancelled = false;
};
