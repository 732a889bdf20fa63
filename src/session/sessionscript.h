#pragma once

#include "script.h"
#include "scripthost.h"

#include <QObject>
#include <QPointer>

class Session;

// Runs Lua scripts on a session, one at a time: what the session receives goes to the script,
// what the script sends goes out through the session, and what it changes on the line goes
// through the session's line control, as if the user had chosen it. What happens to the
// script comes out as message() paragraphs ("Script NAME started"), what it prints as
// printed().
class SessionScript : public QObject, private ScriptHost
{
    Q_OBJECT

public:
    explicit SessionScript(Session *session);
    ~SessionScript() override;

    // Runs the file; `name` is how messages name it, its file name when empty. False, with
    // the reason said, while a script runs or when the file cannot be read or compiled.
    bool start(const QString &fileName, const QString &name = QString());
    // The two halves of start(): the script is compiled, and runs once run() is called.
    bool load(const QString &fileName, const QString &name = QString());
    void run();
    bool isRunning() const { return script && script->isRunning(); }
    QString fileName() const { return file; }
    // How the last script runs or ended.
    Script::Outcome outcome() const { return script ? script->outcome() : lastOutcome; }
    int exitCode() const { return script ? script->exitCode() : lastCode; }
    QString errorText() const { return script ? script->errorText() : lastError; }

public slots:
    void stop();

signals:
    void message(const QString &text);
    // A line the script printed, without its line ending.
    void printed(const QByteArray &line);
    // The script changed the line's rate or settings.
    void lineChanged();
    void runningChanged(bool running);

private:
    QString send(const QByteArray &data) override;
    QString setLine(const ScriptLine &line) override;
    QString changeLine(const ScriptLine &line);
    QString setBreak(bool on) override;
    void print(const QByteArray &line) override;
    void scriptFinished();

    Session *session = nullptr;
    QPointer<Script> script;
    QPointer<Script> loaded;
    QString file;
    QString name;
    bool breakHeld = false;
    Script::Outcome lastOutcome = Script::Idle;
    int lastCode = 0;
    QString lastError;
};
