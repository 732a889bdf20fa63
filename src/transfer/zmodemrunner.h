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
    explicit ZmodemRunner(QObject *parent = nullptr);
    ~ZmodemRunner() override;

    // Where sz or rz is, or an empty string when lrzsz is not installed.
    static QString program(bool send);

    // False, with errorString(), when the program cannot start. Received files keep their
    // names in `folder`; one whose name is taken gets a number after it, so nothing is
    // overwritten.
    bool send(const QStringList &fileNames);
    bool receive(const QString &folder);

public slots:
    void feed(const QByteArray &data) override;

protected:
    void stopped(Outcome outcome) override;

private:
    bool run(bool send, const QStringList &arguments, const QString &folder);
    void readOutput();
    void readProgress();
    void progressLine(const QString &line);
    void endReceivedFile();
    void exited(int code, QProcess::ExitStatus status);

    QProcess *process = nullptr;
    QByteArray progressText;
    QString lastLine;
    bool receivedFileOpen = false;
    int cancelRun = 0;
    bool deviceCancelled = false;
};
