#pragma once

#include "scriptinput.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QRegularExpression>

class ScriptHost;
class QTimer;
struct ScriptLine;
struct lua_State;

// One run of a Lua script against a host. The script runs in a coroutine: where it waits
// (port.expect, sleep, ...) it yields to the event loop and goes on when its bytes, its
// time-out or its timer come, and a script that computes yields every few milliseconds, so
// that the program never stops for it. Triggers (port.on) run in a coroutine of their own
// while the script waits.
class Script : public QObject
{
    Q_OBJECT

public:
    enum Outcome { Idle, Running, Ended, Failed, Stopped };
    // What Lua's allocator gives one script; beyond it the script fails.
    static constexpr qint64 memoryLimit = 256 * 1024 * 1024;

    explicit Script(ScriptHost &host, QObject *parent = nullptr);
    ~Script() override;

    // Compiles the file and runs it from the event loop on. False, with the reason in
    // errorText(), when it cannot be read or does not compile: nothing of it runs then.
    // `name` is how messages name the file.
    bool start(const QString &fileName, const QString &name);
    // The two halves of start(), for a caller that has more to prepare once the script is
    // known to compile.
    bool load(const QString &fileName, const QString &name);
    void run();

    Outcome outcome() const { return result; }
    bool isRunning() const { return result == Running; }
    // The status of exit(), 0 when the script ended by itself.
    int exitCode() const { return code; }
    // "FILE:LINE: message" of a script that failed.
    QString errorText() const { return failure; }

public slots:
    // Every byte received from the port, in order.
    void feed(const QByteArray &data);
    // Ends the script where it is.
    void stop();

signals:
    // Emitted once, from the event loop, when a started script is over.
    void finished();

private:
    friend struct ScriptCalls;

    enum class Wait { None, Expect, Read, ReadLine, Sleep, Break };
    enum class Call { Reply, Raise, Wait };
    struct Trigger
    {
        int id = 0;
        int function = 0; // in Lua's registry
        QRegularExpression pattern;
        QString text; // what came since, as far as not looked at
        StreamSearch search;
    };

    void installLibrary();
    bool mustEnd() const { return stopRequested || exitRequested || memoryExceeded || closing; }
    bool sliceOver() const;
    Call beginWait(Wait kind, const char *call, double timeout, bool yieldable);
    Call beginExpect(const char *source, size_t size, double timeout, bool yieldable);
    bool compile(const char *source, size_t size, const char *call, QRegularExpression *out);
    bool sendBytes(const char *data, size_t size);
    bool applyLine(const ScriptLine &line);
    int addTrigger(int function);
    int removeTrigger(qint64 id); // its function, or LUA_NOREF
    Trigger *trigger(int id);
    bool serveWait();
    bool runTriggers();
    void schedulePump(int delay = 0);
    void pump();
    void resume(lua_State *thread);
    void end(lua_State *thread);
    void finish(Outcome outcome);
    void release();
    QString position(lua_State *thread) const;

    ScriptHost &host;
    lua_State *lua = nullptr;
    lua_State *mainThread = nullptr;
    lua_State *triggerThread = nullptr;
    lua_State *running = nullptr; // the thread being resumed
    lua_State *preempted = nullptr; // the thread whose time slice ended: it goes on first
    QByteArray chunkName;
    ScriptInput input;
    QList<Trigger> triggers;
    int lastTriggerId = 0;
    int firing = 0; // the registry reference of the trigger function to run next

    Wait wait = Wait::None;
    bool timedOut = false;
    QRegularExpression waitPattern; // of port.expect
    QRegularExpression newPattern; // of port.on, while the trigger is added
    QHash<QByteArray, QRegularExpression> patterns; // compiled before
    QList<Capture> replies; // what the call that waits returns once it goes on
    QByteArray problem; // what the call raises
    bool breakOn = false;
    QTimer *waitTimer = nullptr;
    QTimer *pumpTimer = nullptr;
    QElapsedTimer slice;
    qint64 matchNanoseconds = 0; // spent matching by the last pump

    qint64 used = 0; // bytes Lua holds
    bool memoryExceeded = false;
    bool exitRequested = false;
    bool stopRequested = false;
    bool closing = false;
    Outcome result = Idle;
    int code = 0;
    QString failure;
};
