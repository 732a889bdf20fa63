#include "script.h"

#include "scripthost.h"

#include <QFile>
#include <QTimer>

#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

// Lua raises its errors with longjmp, which skips C++ destructors: the functions that Lua
// calls keep no object with a destructor alive across a Lua call that may raise. What they
// compute in C++ goes into members of the script first (`replies`, `problem`), and is pushed
// or raised from there.

namespace {

// How often the count hook looks at the clock, in Lua instructions, and how long a script
// runs before it lets the event loop have its turn.
constexpr int hookInstructions = 1000;
constexpr qint64 sliceNanoseconds = 10 * 1000 * 1000;
constexpr double defaultTimeout = 10000;
// The chunk that wraps the coroutine library; positions inside it are no use to the user.
const char preludeName[] = "=prelude";

// Addresses that are unique values for the Lua side.
char waitMarker;
char endMarker;

// The coroutine functions, wrapped: a wait of the engine (port.expect, sleep, the end of a
// time slice) inside a coroutine of the script goes on out to the engine, and what the engine
// answers goes back in, so that a script's own coroutines see only their own yields.
const char prelude[] = R"lua(
local marker, inHook = ...
local create, status, resume, yield, close =
    coroutine.create, coroutine.status, coroutine.resume, coroutine.yield, coroutine.close
local pack, unpack = table.pack, table.unpack

local function passOut(co, r)
    while r[1] and status(co) == "suspended"
            and (r[2] == marker or (r.n == 1 and inHook(co))) do
        r = pack(resume(co, yield(marker)))
    end
    return r
end

function coroutine.resume(co, ...)
    local r = passOut(co, pack(resume(co, ...)))
    return unpack(r, 1, r.n)
end

function coroutine.wrap(f)
    local co = create(f)
    return function(...)
        local r = passOut(co, pack(resume(co, ...)))
        if not r[1] then
            close(co)
            error(r[2], 2)
        end
        return unpack(r, 2, r.n)
    end
end
)lua";

Script *scriptOf(lua_State *thread)
{
    return *static_cast<Script **>(lua_getextraspace(thread));
}

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Whether a message starts with "FILE:LINE: ".
bool namesPlace(const QString &message)
{
    static const QRegularExpression place(QStringLiteral("^[^\\n]*?:\\d+: "));
    return place.match(message).hasMatch();
}

} // namespace

// The functions the script calls, and Lua's hooks into the engine.
struct ScriptCalls
{
    static void *allocate(void *script, void *block, size_t oldSize, size_t newSize)
    {
        auto *self = static_cast<Script *>(script);
        const qint64 before = block ? qint64(oldSize) : 0;
        if (newSize == 0) {
            std::free(block);
            self->used -= before;
            return nullptr;
        }
        const qint64 after = self->used - before + qint64(newSize);
        if (qint64(newSize) > before && after > Script::memoryLimit) {
            self->memoryExceeded = true;
            return nullptr;
        }
        void *grown = std::realloc(block, newSize);
        if (grown) {
            self->used += qint64(newSize) - before;
        }
        return grown;
    }

    // Ends the script where it can: by a yield the engine takes as the end, or else by an
    // error, raised again at every hook until the script reaches a place that can yield.
    static int endHere(lua_State *thread)
    {
        if (lua_isyieldable(thread)) {
            lua_pushlightuserdata(thread, &waitMarker);
            return lua_yield(thread, 1);
        }
        lua_pushlightuserdata(thread, &endMarker);
        return lua_error(thread);
    }

    static void hook(lua_State *thread, lua_Debug *)
    {
        Script *self = scriptOf(thread);
        if (self->mustEnd()) {
            if (lua_isyieldable(thread)) {
                lua_yield(thread, 0);
                return;
            }
            lua_pushlightuserdata(thread, &endMarker);
            lua_error(thread);
        }
        if (self->sliceOver() && lua_isyieldable(thread)) {
            lua_yield(thread, 0);
        }
    }

    // Whether a suspended coroutine yielded from the count hook: it then stands in a Lua
    // function, where every other yield stands in a C function (coroutine.yield, ours).
    static int inHook(lua_State *thread)
    {
        lua_State *coroutine = lua_tothread(thread, 1);
        lua_Debug frame;
        const bool hooked = coroutine && lua_getstack(coroutine, 0, &frame)
            && lua_getinfo(coroutine, "S", &frame) && frame.what[0] != 'C';
        lua_pushboolean(thread, hooked);
        return 1;
    }

    static int pushReplies(lua_State *thread)
    {
        Script *self = scriptOf(thread);
        const int count = self->replies.size();
        luaL_checkstack(thread, count, nullptr);
        for (int i = 0; i < count; ++i) {
            const Capture &reply = self->replies.at(i);
            if (reply) {
                lua_pushlstring(thread, reply->constData(), size_t(reply->size()));
            } else {
                lua_pushnil(thread);
            }
        }
        return count;
    }

    static int resumed(lua_State *thread, int, lua_KContext)
    {
        return pushReplies(thread);
    }

    static int raise(lua_State *thread)
    {
        return luaL_error(thread, "%s", scriptOf(thread)->problem.constData());
    }

    static int finishCall(lua_State *thread, Script::Call call)
    {
        switch (call) {
        case Script::Call::Reply:
            return pushReplies(thread);
        case Script::Call::Raise:
            return raise(thread);
        case Script::Call::Wait:
            break;
        }
        lua_pushlightuserdata(thread, &waitMarker);
        return lua_yieldk(thread, 1, 0, resumed);
    }

    // A time in milliseconds at `argument`, `fallback` when absent (required when negative).
    static double milliseconds(lua_State *thread, int argument, double fallback)
    {
        const double ms = fallback < 0 ? luaL_checknumber(thread, argument)
                                       : luaL_optnumber(thread, argument, fallback);
        luaL_argcheck(thread, ms >= 0, argument, "a time in milliseconds, 0 or more");
        return ms;
    }

    static int waitFor(lua_State *thread, Script::Wait kind, const char *name, double ms)
    {
        const Script::Call call =
            scriptOf(thread)->beginWait(kind, name, ms, lua_isyieldable(thread));
        return finishCall(thread, call);
    }

    // Every call of the script but off() goes through here: once the script is to end, the
    // call ends it instead.
    template<int (*call)(lua_State *, Script *)>
    static int guarded(lua_State *thread)
    {
        Script *self = scriptOf(thread);
        if (self->mustEnd()) {
            return endHere(thread);
        }
        return call(thread, self);
    }

    static int send(lua_State *thread, Script *self)
    {
        size_t size = 0;
        const char *data = luaL_checklstring(thread, 1, &size);
        if (!self->sendBytes(data, size)) {
            return raise(thread);
        }
        lua_pushinteger(thread, lua_Integer(size));
        return 1;
    }

    static int expect(lua_State *thread, Script *self)
    {
        size_t size = 0;
        const char *pattern = luaL_checklstring(thread, 1, &size);
        const double ms = milliseconds(thread, 2, defaultTimeout);
        const Script::Call call = self->beginExpect(pattern, size, ms, lua_isyieldable(thread));
        return finishCall(thread, call);
    }

    static int read(lua_State *thread, Script *)
    {
        return waitFor(thread, Script::Wait::Read, "port.read",
                       milliseconds(thread, 1, defaultTimeout));
    }

    static int readLine(lua_State *thread, Script *)
    {
        return waitFor(thread, Script::Wait::ReadLine, "port.readline",
                       milliseconds(thread, 1, defaultTimeout));
    }

    static int sleep(lua_State *thread, Script *)
    {
        return waitFor(thread, Script::Wait::Sleep, "sleep", milliseconds(thread, 1, -1));
    }

    static int sendBreak(lua_State *thread, Script *)
    {
        return waitFor(thread, Script::Wait::Break, "port.brk", milliseconds(thread, 1, 250));
    }

    // The value of `key` in the table at 1 as an index into `words`, or -1 when absent.
    static int word(lua_State *thread, const char *key, const char *const *words,
                    const char *choice)
    {
        if (lua_getfield(thread, 1, key) == LUA_TNIL) {
            lua_pop(thread, 1);
            return -1;
        }
        const char *given = lua_type(thread, -1) == LUA_TSTRING ? lua_tostring(thread, -1)
                                                                : nullptr;
        for (int i = 0; given && words[i]; ++i) {
            if (std::strcmp(given, words[i]) == 0) {
                lua_pop(thread, 1);
                return i;
            }
        }
        return luaL_error(thread, "port.set: %s=%s is not %s", key,
                          luaL_tolstring(thread, -1, nullptr), choice);
    }

    static int set(lua_State *thread, Script *self)
    {
        luaL_checktype(thread, 1, LUA_TTABLE);
        static const char *const keys[] = {"baud", "databits", "parity", "stopbits",
                                           "flow", "dtr", "rts"};
        lua_pushnil(thread);
        while (lua_next(thread, 1)) {
            lua_pop(thread, 1);
            bool known = false;
            for (const char *key : keys) {
                known = known || (lua_type(thread, -1) == LUA_TSTRING
                                  && std::strcmp(lua_tostring(thread, -1), key) == 0);
            }
            if (!known) {
                return luaL_error(thread, "port.set: unknown setting '%s'",
                                  luaL_tolstring(thread, -1, nullptr));
            }
        }
        ScriptLine line; // holds nothing that needs destroying
        if (lua_getfield(thread, 1, "baud") != LUA_TNIL) {
            int exact = 0;
            const lua_Integer rate = lua_tointegerx(thread, -1, &exact);
            if (!exact || rate <= 0 || rate > std::numeric_limits<qint32>::max()) {
                return luaL_error(thread, "port.set: baud=%s is not a baud rate",
                                  luaL_tolstring(thread, -1, nullptr));
            }
            line.baud = qint32(rate);
        }
        if (lua_getfield(thread, 1, "databits") != LUA_TNIL) {
            int exact = 0;
            const lua_Integer bits = lua_tointegerx(thread, -1, &exact);
            if (!exact || bits < 5 || bits > 8) {
                return luaL_error(thread, "port.set: databits=%s is not 5, 6, 7 or 8",
                                  luaL_tolstring(thread, -1, nullptr));
            }
            line.dataBits = Port::DataBits(bits);
        }
        static const char *const parityWords[] = {"none", "even", "odd", "mark", "space",
                                                  nullptr};
        static const Port::Parity parities[] = {Port::NoParity, Port::EvenParity,
                                                Port::OddParity, Port::MarkParity,
                                                Port::SpaceParity};
        const int parity =
            word(thread, "parity", parityWords, "none, even, odd, mark or space");
        if (parity >= 0) {
            line.parity = parities[parity];
        }
        if (lua_getfield(thread, 1, "stopbits") != LUA_TNIL) {
            const lua_Number bits = lua_tonumber(thread, -1);
            if (bits == 1 || bits == 2) {
                line.stopBits = bits == 1 ? Port::OneStop : Port::TwoStop;
            } else if (bits == 1.5) {
                line.stopBits = Port::OneAndHalfStop;
            } else {
                return luaL_error(thread, "port.set: stopbits=%s is not 1, 1.5 or 2",
                                  luaL_tolstring(thread, -1, nullptr));
            }
        }
        static const char *const flowWords[] = {"none", "rtscts", "xonxoff", nullptr};
        static const Port::FlowControl flows[] = {Port::NoFlowControl, Port::HardwareControl,
                                                  Port::SoftwareControl};
        const int flow = word(thread, "flow", flowWords, "none, rtscts or xonxoff");
        if (flow >= 0) {
            line.flowControl = flows[flow];
        }
        for (const char *key : {"dtr", "rts"}) {
            const int type = lua_getfield(thread, 1, key);
            if (type != LUA_TNIL && type != LUA_TBOOLEAN) {
                return luaL_error(thread, "port.set: %s=%s is not true or false", key,
                                  luaL_tolstring(thread, -1, nullptr));
            }
            if (type == LUA_TBOOLEAN) {
                (key[0] == 'd' ? line.dtr : line.rts) = lua_toboolean(thread, -1) != 0;
            }
        }
        lua_settop(thread, 1);
        if (!self->applyLine(line)) {
            return raise(thread);
        }
        return 0;
    }

    static int on(lua_State *thread, Script *self)
    {
        size_t size = 0;
        const char *pattern = luaL_checklstring(thread, 1, &size);
        luaL_checktype(thread, 2, LUA_TFUNCTION);
        if (!self->compile(pattern, size, "port.on", &self->newPattern)) {
            return raise(thread);
        }
        lua_settop(thread, 2);
        const int function = luaL_ref(thread, LUA_REGISTRYINDEX);
        lua_pushinteger(thread, self->addTrigger(function));
        return 1;
    }

    static int off(lua_State *thread)
    {
        Script *self = scriptOf(thread);
        const lua_Integer id = luaL_checkinteger(thread, 1);
        const int function = self->removeTrigger(id);
        luaL_unref(thread, LUA_REGISTRYINDEX, function);
        lua_pushboolean(thread, function != LUA_NOREF);
        return 1;
    }

    // Runs the trigger function of `firing` with the replies as its arguments, in the
    // trigger thread; it may be preempted like the script.
    static int fire(lua_State *thread)
    {
        Script *self = scriptOf(thread);
        lua_rawgeti(thread, LUA_REGISTRYINDEX, self->firing);
        const int count = pushReplies(thread);
        lua_callk(thread, count, 0, 0, fired);
        return 0;
    }

    static int fired(lua_State *, int, lua_KContext)
    {
        return 0;
    }

    static int print(lua_State *thread, Script *self)
    {
        const int count = lua_gettop(thread);
        luaL_Buffer line;
        luaL_buffinit(thread, &line);
        for (int i = 1; i <= count; ++i) {
            if (i > 1) {
                luaL_addchar(&line, '\t');
            }
            luaL_tolstring(thread, i, nullptr);
            luaL_addvalue(&line);
        }
        luaL_pushresult(&line);
        size_t size = 0;
        const char *bytes = lua_tolstring(thread, -1, &size);
        self->host.print(QByteArray(bytes, int(size)));
        return 0;
    }

    static int exit(lua_State *thread)
    {
        Script *self = scriptOf(thread);
        int status = 0;
        if (lua_isboolean(thread, 1)) {
            status = lua_toboolean(thread, 1) ? 0 : 1;
        } else if (!lua_isnoneornil(thread, 1)) {
            const lua_Integer given = luaL_checkinteger(thread, 1);
            luaL_argcheck(thread, given >= 0 && given <= 255, 1, "a status from 0 to 255");
            status = int(given);
        }
        if (!self->mustEnd()) {
            self->exitRequested = true;
            self->code = status;
        }
        return endHere(thread);
    }
};

Script::Script(ScriptHost &host, QObject *parent)
    : QObject(parent)
    , host(host)
    , waitTimer(new QTimer(this))
    , pumpTimer(new QTimer(this))
{
    waitTimer->setSingleShot(true);
    waitTimer->setTimerType(Qt::PreciseTimer);
    connect(waitTimer, &QTimer::timeout, this, [this] {
        timedOut = true;
        pump();
    });
    pumpTimer->setSingleShot(true);
    connect(pumpTimer, &QTimer::timeout, this, &Script::pump);
}

Script::~Script()
{
    stopRequested = true;
    release();
}

bool Script::start(const QString &fileName, const QString &name)
{
    if (!load(fileName, name)) {
        return false;
    }
    run();
    return true;
}

bool Script::load(const QString &fileName, const QString &name)
{
    Q_ASSERT(result == Idle && !lua);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("cannot open %1: %2").arg(name, file.errorString());
        result = Failed;
        return false;
    }
    QByteArray source = file.readAll();
    // A first line that starts with # is for the system (#!): it goes, its line ending stays,
    // and with it the numbers of the lines after it.
    if (source.startsWith('#')) {
        const int end = source.indexOf('\n');
        source.remove(0, end < 0 ? source.size() : end);
    }
    lua = lua_newstate(&ScriptCalls::allocate, this);
    if (!lua) {
        failure = QStringLiteral("%1: not enough memory").arg(name);
        result = Failed;
        return false;
    }
    *static_cast<Script **>(lua_getextraspace(lua)) = this;
    // Threads made from here on inherit the hook.
    lua_sethook(lua, &ScriptCalls::hook, LUA_MASKCOUNT, hookInstructions);
    installLibrary();
    chunkName = '@' + name.toUtf8();
    // Text only: a damaged precompiled chunk can crash Lua, and the program with it.
    if (luaL_loadbufferx(lua, source.constData(), size_t(source.size()), chunkName.constData(),
                         "t")
        != LUA_OK) {
        failure = text(lua_tostring(lua, -1));
        // Only a syntax error has a line to name.
        if (!namesPlace(failure)) {
            failure = name + QStringLiteral(": ") + failure;
        }
        result = Failed;
        release();
        return false;
    }
    mainThread = lua_newthread(lua);
    luaL_ref(lua, LUA_REGISTRYINDEX);
    lua_xmove(lua, mainThread, 1);
    triggerThread = lua_newthread(lua);
    luaL_ref(lua, LUA_REGISTRYINDEX);
    return true;
}

void Script::run()
{
    Q_ASSERT(result == Idle && lua);
    result = Running;
    preempted = mainThread;
    schedulePump();
}

void Script::installLibrary()
{
    luaL_openlibs(lua);
    using Calls = ScriptCalls;
    static const luaL_Reg portCalls[] = {
        {"send", &Calls::guarded<&Calls::send>},
        {"expect", &Calls::guarded<&Calls::expect>},
        {"read", &Calls::guarded<&Calls::read>},
        {"readline", &Calls::guarded<&Calls::readLine>},
        {"set", &Calls::guarded<&Calls::set>},
        {"brk", &Calls::guarded<&Calls::sendBreak>},
        {"on", &Calls::guarded<&Calls::on>},
        {"off", &Calls::off},
        {nullptr, nullptr},
    };
    luaL_newlib(lua, portCalls);
    lua_setglobal(lua, "port");
    lua_register(lua, "sleep", &Calls::guarded<&Calls::sleep>);
    lua_register(lua, "print", &Calls::guarded<&Calls::print>);
    lua_register(lua, "exit", &Calls::exit);
    // Lua's own would end the whole program, windows and all.
    lua_getglobal(lua, "os");
    lua_pushcfunction(lua, &ScriptCalls::exit);
    lua_setfield(lua, -2, "exit");
    lua_pop(lua, 1);
    // A script that sets its own hook could no longer be stopped.
    lua_getglobal(lua, "debug");
    lua_pushnil(lua);
    lua_setfield(lua, -2, "sethook");
    lua_pop(lua, 1);
    if (luaL_loadbufferx(lua, prelude, sizeof prelude - 1, preludeName, "t") == LUA_OK) {
        lua_pushlightuserdata(lua, &waitMarker);
        lua_pushcfunction(lua, &ScriptCalls::inHook);
        lua_pcall(lua, 2, 0, 0);
    }
    lua_settop(lua, 0);
}

bool Script::sliceOver() const
{
    return slice.nsecsElapsed() >= sliceNanoseconds;
}

bool Script::compile(const char *source, size_t size, const char *call, QRegularExpression *out)
{
    // Scripts expect the same few patterns over and over; compiling one costs more than a
    // look through a chunk of bytes.
    const QByteArray key = QByteArray::fromRawData(source, int(size));
    const auto known = patterns.constFind(key);
    if (known != patterns.constEnd()) {
        *out = *known;
        return true;
    }
    out->setPattern(QString::fromLatin1(source, int(size)));
    if (!out->isValid()) {
        problem = QStringLiteral("%1: invalid pattern at position %2: %3")
                      .arg(QLatin1String(call))
                      .arg(out->patternErrorOffset())
                      .arg(out->errorString())
                      .toUtf8();
        return false;
    }
    out->optimize();
    if (patterns.size() >= 64) {
        patterns.clear();
    }
    patterns.insert(QByteArray(source, int(size)), *out);
    return true;
}

bool Script::sendBytes(const char *data, size_t size)
{
    const QString why = host.send(QByteArray::fromRawData(data, int(size)));
    problem = why.isEmpty() ? QByteArray() : "port.send: " + why.toUtf8();
    return why.isEmpty();
}

bool Script::applyLine(const ScriptLine &line)
{
    const QString why = host.setLine(line);
    problem = why.isEmpty() ? QByteArray() : "port.set: " + why.toUtf8();
    return why.isEmpty();
}

int Script::addTrigger(int function)
{
    Trigger added;
    added.id = ++lastTriggerId;
    added.function = function;
    added.pattern = newPattern;
    triggers.append(added);
    return added.id;
}

int Script::removeTrigger(qint64 id)
{
    for (int i = 0; i < triggers.size(); ++i) {
        if (triggers.at(i).id == id) {
            const int function = triggers.at(i).function;
            triggers.removeAt(i);
            return function;
        }
    }
    return LUA_NOREF;
}

Script::Trigger *Script::trigger(int id)
{
    for (Trigger &each : triggers) {
        if (each.id == id) {
            return &each;
        }
    }
    return nullptr;
}

Script::Call Script::beginExpect(const char *source, size_t size, double timeout,
                                 bool yieldable)
{
    if (!compile(source, size, "port.expect", &waitPattern)) {
        return Call::Raise;
    }
    input.startSearch();
    return beginWait(Wait::Expect, "port.expect", timeout, yieldable);
}

Script::Call Script::beginWait(Wait kind, const char *call, double timeout, bool yieldable)
{
    const bool dataWait = kind == Wait::Expect || kind == Wait::Read || kind == Wait::ReadLine;
    // A trigger runs while the script waits: it may take what has come, but not wait.
    const char *cannot = running == triggerThread ? "a trigger must not wait"
        : !yieldable ? "cannot wait inside a function called from Lua's C code"
                     : nullptr;
    if (cannot && !dataWait) {
        problem = QByteArray(call) + ": " + cannot;
        return Call::Raise;
    }
    if (kind == Wait::Break) {
        const QString why = host.setBreak(true);
        if (!why.isEmpty()) {
            problem = "port.brk: " + why.toUtf8();
            return Call::Raise;
        }
        breakOn = true;
    }
    wait = kind;
    timedOut = false;
    if (serveWait()) {
        return Call::Reply;
    }
    if (dataWait && (timeout == 0 || cannot)) {
        wait = Wait::None;
        if (cannot) {
            problem = QByteArray(call) + ": " + cannot;
            return Call::Raise;
        }
        replies = {std::nullopt};
        return Call::Reply;
    }
    waitTimer->start(int(qMin(std::ceil(timeout), double(std::numeric_limits<int>::max()))));
    return Call::Wait;
}

// Gives the waiting call its replies when its bytes have come or its time is up.
bool Script::serveWait()
{
    bool ready = false;
    switch (wait) {
    case Wait::None:
        return false;
    case Wait::Expect: {
        QElapsedTimer clock;
        clock.start();
        QList<Capture> captures;
        ready = input.takeMatch(waitPattern, &captures);
        matchNanoseconds += clock.nsecsElapsed();
        if (ready) {
            replies = captures;
        }
        break;
    }
    case Wait::Read:
        if (!input.isEmpty()) {
            replies = {input.takeAll()};
            ready = true;
        }
        break;
    case Wait::ReadLine: {
        QByteArray line;
        if (input.takeLine(&line)) {
            replies = {line};
            ready = true;
        }
        break;
    }
    case Wait::Sleep:
    case Wait::Break:
        break;
    }
    if (!ready && timedOut) {
        ready = true;
        if (wait == Wait::Sleep || wait == Wait::Break) {
            replies.clear();
        } else {
            replies = {std::nullopt};
        }
        if (wait == Wait::Break && breakOn) {
            host.setBreak(false);
            breakOn = false;
        }
    }
    if (ready) {
        wait = Wait::None;
        timedOut = false;
        waitTimer->stop();
    }
    return ready;
}

void Script::feed(const QByteArray &data)
{
    if (result != Running || data.isEmpty()) {
        return;
    }
    input.append(data);
    const QLatin1String latin1(data.constData(), data.size());
    for (Trigger &each : triggers) {
        each.text.append(latin1);
        const int excess = each.text.size() - StreamSearch::window;
        if (excess > 0) {
            each.text.remove(0, excess);
            each.search.dropped(excess);
        }
    }
    // A pattern that backtracks badly makes every look slow: looks then come less often, so
    // that the program keeps most of its time.
    const qint64 matchMs = matchNanoseconds / 1000000;
    schedulePump(matchMs > 10 ? int(qMin<qint64>(matchMs * 4, 1000)) : 0);
}

void Script::stop()
{
    if (result != Running) {
        return;
    }
    stopRequested = true;
    if (!running) {
        finish(Stopped);
    }
}

void Script::schedulePump(int delay)
{
    if (!pumpTimer->isActive()) {
        pumpTimer->start(delay);
    }
}

void Script::pump()
{
    if (result != Running || running) {
        return;
    }
    matchNanoseconds = 0;
    if (preempted) {
        lua_State *thread = preempted;
        preempted = nullptr;
        resume(thread);
    }
    if (result == Running && !preempted && runTriggers() && serveWait()) {
        resume(mainThread);
    }
}

// Fires every trigger whose pattern came; false when a trigger's run was preempted or ended
// the script: the rest waits for it.
bool Script::runTriggers()
{
    // By id: the list may change while a trigger runs.
    QVector<int> ids;
    for (const Trigger &each : qAsConst(triggers)) {
        ids << each.id;
    }
    for (int id : qAsConst(ids)) {
        while (Trigger *current = trigger(id)) {
            QList<Capture> captures;
            int end = 0;
            QElapsedTimer clock;
            clock.start();
            const bool found =
                current->search.next(current->pattern, current->text, 0, &captures, &end);
            matchNanoseconds += clock.nsecsElapsed();
            if (!found) {
                break;
            }
            // A match of no text has not arrived: the look goes on behind it.
            const bool empty = captures.first()->isEmpty();
            end = qMin(end + (empty ? 1 : 0), current->text.size());
            current->text.remove(0, end);
            current->search.dropped(end);
            if (empty) {
                continue;
            }
            replies = captures;
            firing = current->function;
            lua_settop(triggerThread, 0);
            lua_pushcfunction(triggerThread, &ScriptCalls::fire);
            resume(triggerThread);
            if (result != Running || preempted) {
                return false;
            }
        }
    }
    return true;
}

void Script::resume(lua_State *thread)
{
    int results = 0;
    running = thread;
    slice.start();
    const int status = lua_resume(thread, nullptr, 0, &results);
    running = nullptr;
    if (mustEnd() || (status != LUA_OK && status != LUA_YIELD)) {
        end(thread);
        return;
    }
    if (status == LUA_OK) {
        lua_settop(thread, 0);
        if (thread == mainThread) {
            finish(Ended);
        }
        return;
    }
    lua_pop(thread, results);
    if (thread == mainThread && wait != Wait::None) {
        return; // its bytes or its time resume it
    }
    preempted = thread;
    schedulePump();
}

// The script stopped, exited, ran out of memory or raised an error in `thread`.
void Script::end(lua_State *thread)
{
    if (stopRequested) {
        finish(Stopped);
        return;
    }
    if (memoryExceeded) {
        failure = position(thread)
            + QStringLiteral("not enough memory: a script may use at most %1 MB")
                  .arg(memoryLimit / (1024 * 1024));
        finish(Failed);
        return;
    }
    if (exitRequested) {
        finish(Ended);
        return;
    }
    if (const char *message = lua_tostring(thread, -1)) {
        failure = text(message);
        // A message from error() with level 0, or from C code, names no place.
        if (!namesPlace(failure)) {
            failure.prepend(position(thread));
        }
    } else {
        failure = position(thread)
            + QStringLiteral("(error object is a %1 value)")
                  .arg(QLatin1String(luaL_typename(thread, -1)));
    }
    finish(Failed);
}

// "FILE:LINE: " of the innermost Lua function on the thread's stack, or nothing.
QString Script::position(lua_State *thread) const
{
    lua_Debug frame;
    for (int level = 0; lua_getstack(thread, level, &frame); ++level) {
        if (lua_getinfo(thread, "Sl", &frame) && frame.currentline > 0
            && std::strcmp(frame.source, preludeName) != 0) {
            return QStringLiteral("%1:%2: ").arg(text(frame.short_src)).arg(frame.currentline);
        }
    }
    return QString();
}

void Script::finish(Outcome outcome)
{
    release();
    result = outcome;
    // Queued: the script may be deleted from there, and the call that ended it may still be
    // on the stack.
    QTimer::singleShot(0, this, &Script::finished);
}

void Script::release()
{
    waitTimer->stop();
    pumpTimer->stop();
    if (breakOn) {
        host.setBreak(false);
        breakOn = false;
    }
    if (lua) {
        // The script's finalizers run here; every call they make ends them at once.
        closing = true;
        lua_close(lua);
        lua = nullptr;
        mainThread = triggerThread = preempted = nullptr;
    }
    triggers.clear();
    wait = Wait::None;
}
