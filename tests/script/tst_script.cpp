/*
 * Runs Lua scripts inside the test process, on a Session whose port is one end of a
 * pseudo-terminal, while the test plays the device at the other end. Rig ties these together: it
 * opens the session, writes a source to a file and starts it, and gathers printed lines, messages
 * and the count of ended runs through signals. A script that waits is still going when start()
 * returns, so a test takes turns with it, reading what it sent and writing what it expects.
 * waitForEnd() then turns the event loop until the run is over, and outcome, exit code and error
 * text are compared.
 */
#include "ptydevice.h"
#include "session.h"
#include "sessionscript.h"

#include <QTemporaryDir>
#include <QtTest>

#include <termios.h>

namespace {

// A script on a session whose port is a pseudo-terminal, with the device on the other end.
struct Rig
{
    Rig()
    {
        // The connections are made before open(), so the message about the opening is caught as
        // the first one; ends() and doesNotCompile() skip it with mid(1).
        QObject::connect(script(), &SessionScript::printed, &session,
                         [this](const QByteArray &line) { printed << line; });
        QObject::connect(&session, &Session::message, &session,
                         [this](const QString &text) { messages << text; });
        // Ends are counted, not flagged, so that waitForEnd() also notices one that came before it
        // was called.
        QObject::connect(script(), &SessionScript::runningChanged, &session,
                         [this](bool running) { ended += running ? 0 : 1; });
        session.readOnArrival();
        session.chooseBaudRate(115200);
        // A failure is not reported from here; the tests check isOpen() first and show the
        // messages if it is false.
        session.open(device.path());
    }

    SessionScript *script() const { return session.script(); }

    // The script is started with the full path, yet messages and error places name just test.lua,
    // as the expected texts do. If the file cannot be written the path is null.
    QString write(const QByteArray &source, const QString &name = QStringLiteral("test.lua"))
    {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(source) != source.size()) {
            return QString();
        }
        return file.fileName();
    }

    bool start(const QByteArray &source)
    {
        // The count is taken before the start. A script can be over by the time start() returns,
        // and a count taken afterwards would have waitForEnd() wait for a second end.
        endedBefore = ended;
        return script()->start(write(source));
    }

    // Until the script last started has ended and said so.
    bool waitForEnd(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return ended > endedBefore; }, timeoutMs);
    }

    // Plays a device that echoes what it is sent.
    void echo()
    {
        // From here on the notifier takes whatever the script sends, so a test that echoes cannot
        // also rely on reading from the device itself.
        echoer.reset(new QSocketNotifier(device.fd(), QSocketNotifier::Read));
        QObject::connect(echoer.data(), &QSocketNotifier::activated, &session,
                         [this] { device.write(device.readAvailable()); });
    }

    QTemporaryDir folder;
    PtyDevice device;
    // Declared after the folder and the device, so it is destroyed before them: the session is
    // gone before the pseudo-terminal is.
    Session session;
    QList<QByteArray> printed;
    QStringList messages;
    int ended = 0;
    int endedBefore = 0;
    // Last in the struct and so destroyed first, while the descriptor it watches is still open.
    QScopedPointer<QSocketNotifier> echoer;
};

} // namespace

class TestScript : public QObject
{
    Q_OBJECT

private slots:
    void login();
    void timeouts_data();
    void timeouts();
    void everyByteBothWays();
    void lineSettings();
    void lineSettingsRefused_data();
    void lineSettingsRefused();
    void breakHeldAndReleased();
    void sendsDoNotMix();
    void triggerAnswersTwice();
    void ends_data();
    void ends();
    void doesNotCompile_data();
    void doesNotCompile();
    void runawayMemory_data();
    void runawayMemory();
    void endlessLoopStopped_data();
    void endlessLoopStopped();
    void ownCoroutines();
    void badBacktracking();
};

// The script logs in as a user would: wake the console, answer each prompt in turn.
void TestScript::login()
{
    Rig rig;
    QVERIFY2(rig.session.isOpen(), qPrintable(rig.messages.join(QLatin1Char('|'))));
    // The C++ literal is raw, so Lua sees the doubled backslash and makes it one: the pattern is
    // (\w+)@board:~# and a space. expect() returns the whole match and then the captures, so user
    // is "root".
    QVERIFY(rig.start(R"lua(
        port.send("\r")
        assert(port.expect("login: "))
        port.send("root\r")
        assert(port.expect("Password: "))
        port.send("secret\r")
        local all, user = port.expect("(\\w+)@board:~# ")
        print("logged in as", user)
    )lua"));
    // Reading up to each CR keeps both sides in step: the next prompt is written only when the
    // script has answered the one before.
    QCOMPARE(rig.device.readUntil("\r", 1), QByteArray("\r"));
    rig.device.write("\r\nboard login: ");
    QCOMPARE(rig.device.readUntil("\r", 1), QByteArray("root\r"));
    rig.device.write("root\r\nPassword: ");
    QCOMPARE(rig.device.readUntil("\r", 1), QByteArray("secret\r"));
    rig.device.write("\r\nLast login: today\r\nroot@board:~# ");
    QVERIFY(rig.waitForEnd());
    QCOMPARE(rig.script()->outcome(), Script::Ended);
    QCOMPARE(rig.printed, QList<QByteArray>{"logged in as\troot"});
}

void TestScript::timeouts_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("device"); // written once the script runs
    QTest::addColumn<QList<QByteArray>>("printed");
    // The first call gives nil after 200 ms and leaves the text where it was, so the read() that
    // follows still gets all of "almost".
    QTest::addRow("expect times out, nothing taken")
        << QByteArray("print(port.expect('never', 200)) print(port.read(2000))")
        << QByteArray("almost") << QList<QByteArray>{"nil", "almost"};
    QTest::addRow("read times out") << QByteArray("print(port.read(100))") << QByteArray()
                                    << QList<QByteArray>{"nil"};
    QTest::addRow("a line without its end is no line")
        << QByteArray("print(port.readline(300)) print(port.read(2000))") << QByteArray("half")
        << QList<QByteArray>{"nil", "half"};
    QTest::addRow("0 looks without waiting")
        << QByteArray("print(port.expect('x', 0), port.read(0))")
                                             << QByteArray() << QList<QByteArray>{"nil\tnil"};
    // CR LF and a bare LF both end a line, and neither is part of what readline() returns.
    QTest::addRow("the default waits for what comes")
        << QByteArray("print(port.readline()) print(port.readline())")
        << QByteArray("one\r\ntwo\n") << QList<QByteArray>{"one", "two"};
    // What arrives during the sleep is kept, and read() hands it over in one piece.
    QTest::addRow("sleep, then everything at once")
        << QByteArray("sleep(300) print(port.read())") << QByteArray("abc")
        << QList<QByteArray>{"abc"};
    // pcall() returns false and the message, and print() puts a tab between the two.
    QTest::addRow("a negative time is refused")
        << QByteArray("print(pcall(function() return port.read(-1) end))") << QByteArray()
        << QList<QByteArray>{"false\ttest.lua:1: bad argument #1 to 'read' (a time in "
                             "milliseconds, 0 or more)"};
}

void TestScript::timeouts()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, device);
    QFETCH(QList<QByteArray>, printed);

    Rig rig;
    QVERIFY2(rig.session.isOpen(), qPrintable(rig.messages.join(QLatin1Char('|'))));
    QVERIFY(rig.start(source));
    rig.device.write(device);
    QVERIFY(rig.waitForEnd());
    // Compared before the printed lines, so that a script which failed shows its own error and not
    // just a missing line.
    QCOMPARE(rig.script()->errorText(), QString());
    QCOMPARE(rig.printed, printed);
}

void TestScript::everyByteBothWays()
{
    Rig rig;
    QVERIFY2(rig.session.isOpen(), qPrintable(rig.messages.join(QLatin1Char('|'))));
    // The doubled backslashes leave \xfe\xff for the pattern to interpret, while the single ones
    // in the comparison are Lua's escapes for the two bytes. expect() returns the matched text
    // alone, without the 254 bytes before it, hence the printed length of 2.
    QVERIFY(rig.start(R"lua(
        local all = {}
        for i = 0, 255 do all[#all + 1] = string.char(i) end
        all = table.concat(all)
        port.send(all)
        -- what comes back must be the same 256 values, the last two found by a pattern
        local got = assert(port.expect("\\xfe\\xff", 5000))
        local before = got
        local rest = ""
        print(#before, before == "\xfe\xff")
        port.send("echo:")
        while #rest < 254 do rest = rest .. assert(port.read()) end
        port.send(rest)
    )lua"));
    QByteArray all;
    for (int i = 0; i < 256; ++i) {
        all.append(char(i));
    }
    // Read by count, because every byte value occurs in the data and no mark could tell its end.
    QCOMPARE(rig.device.readAtLeast(256), all);
    rig.device.write(all.mid(0, 254));
    rig.device.write(all.mid(254));
    QCOMPARE(rig.device.readUntil("echo:", 1), QByteArray("echo:"));
    // Exactly the 254 bytes that the script's loop gathers before it sends them back.
    rig.device.write(all.mid(0, 254));
    QCOMPARE(rig.device.readAtLeast(254), all.mid(0, 254));
    QVERIFY(rig.waitForEnd());
    QCOMPARE(rig.script()->errorText(), QString());
    QCOMPARE(rig.printed, QList<QByteArray>{"2\ttrue"});
}

void TestScript::lineSettings()
{
    Rig rig;
    QVERIFY2(rig.session.isOpen(), qPrintable(rig.messages.join(QLatin1Char('|'))));
    // A pseudo-terminal forces 8 data bits and clears PARENB, but keeps the other flags.
    QVERIFY(rig.start(R"lua(
        port.set{baud = 57600, parity = "odd", stopbits = 2, flow = "rtscts"}
        print("first")
        assert(port.expect("next"))
        port.set{parity = "mark", stopbits = 1, flow = "xonxoff", baud = 9600}
    )lua"));
    // "first" is printed after port.set() has returned, so from here the new attributes can be
    // read at the other end. The script then waits for "next" and cannot change them too early.
    QTRY_COMPARE(rig.printed.size(), 1);
    termios tio = rig.device.attributes();
    QCOMPARE(cfgetospeed(&tio), speed_t(B57600));
    // CMSPAR is in the mask to show that it is off: PARODD alone is odd parity, and together with
    // CMSPAR it is mark parity.
    QCOMPARE(tio.c_cflag & (PARODD | CMSPAR | CSTOPB | CRTSCTS),
             tcflag_t(PARODD | CSTOPB | CRTSCTS));
    rig.device.write("next");
    QVERIFY(rig.waitForEnd());
    QCOMPARE(rig.script()->errorText(), QString());
    tio = rig.device.attributes();
    QCOMPARE(cfgetospeed(&tio), speed_t(B9600));
    // The second port.set() must also take back what the first one set: CSTOPB and CRTSCTS are in
    // the mask but not in the expected value.
    QCOMPARE(tio.c_cflag & (PARODD | CMSPAR | CSTOPB | CRTSCTS), tcflag_t(PARODD | CMSPAR));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
}

void TestScript::lineSettingsRefused_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("error");
    QTest::addRow("a word it does not know")
        << QByteArray("port.set{parity = 'bogus'}")
        << "test.lua:1: port.set: parity=bogus is not none, even, odd, mark or space";
    QTest::addRow("no such rate") << QByteArray("port.set{baud = 0}")
                                  << "test.lua:1: port.set: baud=0 is not a baud rate";
    QTest::addRow("data bits") << QByteArray("port.set{databits = 9}")
                               << "test.lua:1: port.set: databits=9 is not 5, 6, 7 or 8";
    QTest::addRow("no such setting") << QByteArray("\nport.set{speed = 9600}")
                                     << "test.lua:2: port.set: unknown setting 'speed'";
    QTest::addRow("not a switch") << QByteArray("port.set{dtr = 1}")
                                  << "test.lua:1: port.set: dtr=1 is not true or false";
    // A pseudo-terminal has no modem lines and takes only 8 data bits and no even parity:
    // the line itself refuses.
    const QString einval = QString::fromLocal8Bit(strerror(EINVAL));
    // The text ends at the colon because the test compares only the beginning of the message; the
    // system's reason is left open here.
    QTest::addRow("modem line refused by the line")
        << QByteArray("port.set{dtr = false}") << "test.lua:1: port.set: DTR off: ";
    // The rate is a valid one, and the message has to name the setting that was refused and not
    // the whole call.
    QTest::addRow("data bits refused by the line")
        << QByteArray("port.set{baud = 19200, databits = 7}")
        << "test.lua:1: port.set: 7 data bits: " + einval;
    QTest::addRow("parity refused by the line")
        << QByteArray("port.set{parity = 'even'}")
        << "test.lua:1: port.set: even parity: " + einval;
}

void TestScript::lineSettingsRefused()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, error);

    Rig rig;
    QVERIFY2(rig.session.isOpen(), qPrintable(rig.messages.join(QLatin1Char('|'))));
    QVERIFY(rig.start(source));
    QVERIFY(rig.waitForEnd());
    QCOMPARE(rig.script()->outcome(), Script::Failed);
    QVERIFY2(rig.script()->errorText().startsWith(error), qPrintable(rig.script()->errorText()));
}

void TestScript::breakHeldAndReleased()
{
    Rig rig;
    QVERIFY2(rig.session.isOpen(), qPrintable(rig.messages.join(QLatin1Char('|'))));
    const Port &port = rig.session.port();
    // The minute is not waited out; it just makes sure that the break is still on when stop() is
    // called.
    QVERIFY(rig.start("port.brk(60000)"));
    QTRY_VERIFY(port.isBreakEnabled());
    // Stopped while the line is held: the break does not outlive the script.
    rig.script()->stop();
    // No event is handled between stop() and this line, so the break must be off by the time
    // stop() returns.
    QVERIFY(!port.isBreakEnabled());
    QVERIFY(rig.waitForEnd());
    QVERIFY(rig.start("port.brk(100) print(port.send('after'))"));
    QTRY_VERIFY(port.isBreakEnabled());
    // The script sends after its 100 ms of break, so the arrival of the text means that the line
    // has been released.
    QCOMPARE(rig.device.readUntil("after", 1), QByteArray("after"));
    QVERIFY(!port.isBreakEnabled());
    QVERIFY(rig.waitForEnd());
    // send() returns the number of bytes, 5 for "after". The stopped script adds no line.
    QCOMPARE(rig.printed, QList<QByteArray>{"5"});
}

// The user's sends and the script's go out whole, each one in one piece.
void TestScript::sendsDoNotMix()
{
    Rig rig;
    QVERIFY2(rig.session.isOpen(), qPrintable(rig.messages.join(QLatin1Char('|'))));
    QByteArray line;
    QSocketNotifier reader(rig.device.fd(), QSocketNotifier::Read);
    // The reader is declared after the rig and the line it captures by reference, so it is
    // destroyed before them.
    connect(&reader, &QSocketNotifier::activated, [&] { line += rig.device.readAvailable(); });
    rig.session.setLineEnding("\n");
    // A hundred sends of 3000 characters make the 300000 waited for below, and each sleep(1)
    // leaves the timer room to send in between.
    QVERIFY(rig.start(R"lua(
        for i = 1, 100 do port.send(string.rep("s", 3000) .. "\n") sleep(1) end
    )lua"));
    QTimer user;
    // In Line mode the ending set above is added, so a user's send is 2000 times u and a line
    // feed, which is what the split further down relies on.
    connect(&user, &QTimer::timeout, &rig.session, [&rig] {
        rig.session.transmit(QString(2000, QLatin1Char('u')), Session::Line);
    });
    user.start(1);
    QVERIFY(rig.waitForEnd());
    user.stop();
    // The script can be over while its last bytes are still on their way through the
    // pseudo-terminal, hence the wait for the full count.
    QTRY_COMPARE(line.count('s'), 300000);
    const QList<QByteArray> sends = line.split('\n');
    // The script's sends alone would split into 101 parts, counting the one after the last line
    // feed. More than that means that the user's sends got in between, without which the test
    // would prove nothing.
    QVERIFY(sends.size() > 101);
    // The last part is left out: it follows the last line feed and is empty, or a user's send that
    // has not fully arrived.
    for (const QByteArray &send : sends.mid(0, sends.size() - 1)) {
        QVERIFY2(send == QByteArray(3000, 's') || send == QByteArray(2000, 'u'),
                 send.left(40).constData());
    }
}

void TestScript::triggerAnswersTwice()
{
    Rig rig;
    QVERIFY2(rig.session.isOpen(), qPrintable(rig.messages.join(QLatin1Char('|'))));
    // The handler gets the whole match and then the captures, here "y" and "n", and answers with
    // the first. It has to run while the main part of the script is waiting in expect().
    QVERIFY(rig.start(R"lua(
        local answered = 0
        port.on("Continue\\? \\[(\\w)/(\\w)\\]", function(match, yes, no)
            answered = answered + 1
            port.send(yes .. "\r")
        end)
        print("ready")
        assert(port.expect("done", 10000))
        print("answered", answered)
    )lua"));
    // "ready" is printed after port.on(), so the trigger is in place before the first prompt goes
    // out.
    QTRY_COMPARE(rig.printed.size(), 1);
    rig.device.write("Continue? [y/n] ");
    QCOMPARE(rig.device.readUntil("\r", 1), QByteArray("y\r"));
    // The second prompt is torn in the middle of a word, so the match has to be found across two
    // writes. The first prompt must not fire again, or the count would exceed 2.
    rig.device.write("step 2\r\nContin");
    rig.device.write("ue? [y/n] ");
    QCOMPARE(rig.device.readUntil("\r", 1), QByteArray("y\r"));
    rig.device.write("done\r\n");
    QVERIFY(rig.waitForEnd());
    QCOMPARE(rig.script()->errorText(), QString());
    QCOMPARE(rig.printed, (QList<QByteArray>{"ready", "answered\t2"}));
}

void TestScript::ends_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("error");
    QTest::addRow("runs to its end") << QByteArray("local x = 1") << int(Script::Ended) << 0
                                     << QString();
    // A print() that still ran after exit() would be noticed, because ends() requires that nothing
    // was printed.
    QTest::addRow("exit with a status") << QByteArray("exit(3) print('never')")
                                        << int(Script::Ended) << 3 << QString();
    QTest::addRow("exit without") << QByteArray("exit()") << int(Script::Ended) << 0 << QString();
    // In plain Lua this call ends the whole process, which here would be the test program itself.
    QTest::addRow("os.exit ends the script only") << QByteArray("os.exit(4)")
                                                  << int(Script::Ended) << 4 << QString();
    QTest::addRow("exit false") << QByteArray("exit(false)") << int(Script::Ended) << 1
                                << QString();
    // Were exit() an ordinary Lua error, pcall() would catch it and the script would go on to the
    // print().
    QTest::addRow("pcall does not catch exit")
        << QByteArray("pcall(exit, 5) print('never')") << int(Script::Ended) << 5 << QString();
    QTest::addRow("exit from a coroutine")
        << QByteArray("coroutine.wrap(function() exit(6) end)() print('never')")
        << int(Script::Ended) << 6 << QString();
    // Beyond 255 the system would cut the status down, 256 to 0: success.
    QTest::addRow("status out of range")
        << QByteArray("exit(256)") << int(Script::Failed) << 0
        << "test.lua:1: bad argument #1 to 'exit' (a status from 0 to 255)";
    // exitCode() is 0 in the failed rows as well, so it tells success only together with an
    // outcome of Ended.
    QTest::addRow("error") << QByteArray("\n\nerror('boom')") << int(Script::Failed) << 0
                           << "test.lua:3: boom";
    // Level 0 asks error() to add no place, yet the message is expected to have one: it has to be
    // supplied from outside the call.
    QTest::addRow("error without a place") << QByteArray("\nerror('boom', 0)")
                                           << int(Script::Failed) << 0 << "test.lua:2: boom";
    // An error value need not be text; for a table the message tells its type.
    QTest::addRow("error with a table") << QByteArray("error({})") << int(Script::Failed) << 0
                                        << "test.lua:1: (error object is a table value)";
    // The position is an offset into the pattern: "(ab" has three characters, and the parenthesis
    // is missed at its end, at 3.
    QTest::addRow("invalid pattern")
        << QByteArray("port.expect('(ab')") << int(Script::Failed) << 0
        << "test.lua:1: port.expect: invalid pattern at position 3: missing closing parenthesis";
    QTest::addRow("invalid trigger pattern")
        << QByteArray("port.on('a[', print)") << int(Script::Failed) << 0
        << "test.lua:1: port.on: invalid pattern at position 2: missing terminating ] for "
           "character class";
    // The echoed x fires the trigger while the main part is in sleep(5000), and the sleep(1)
    // inside the handler is refused.
    QTest::addRow("a trigger must not wait")
        << QByteArray("port.on('x', function() sleep(1) end) port.send('x') sleep(5000)")
        << int(Script::Failed) << 0 << "test.lua:1: sleep: a trigger must not wait";
    QTest::addRow("error in a trigger")
        << QByteArray("port.on('x', function() error('bad') end)\nport.send('x') sleep(5000)")
        << int(Script::Failed) << 0 << "test.lua:1: bad";
}

void TestScript::ends()
{
    QFETCH(QByteArray, source);
    QFETCH(int, outcome);
    QFETCH(int, code);
    QFETCH(QString, error);

    Rig rig;
    QVERIFY2(rig.session.isOpen(), qPrintable(rig.messages.join(QLatin1Char('|'))));
    // The device echoes, so that what the script sends comes back to it.
    rig.echo();
    QVERIFY(rig.start(source));
    QVERIFY(rig.waitForEnd());
    QCOMPARE(int(rig.script()->outcome()), outcome);
    QCOMPARE(rig.script()->exitCode(), code);
    QCOMPARE(rig.script()->errorText(), error);
    QCOMPARE(rig.printed, QList<QByteArray>{});
    // A failed script reports its error in place of the line that says it ended, not in addition
    // to it.
    QCOMPARE(rig.messages.mid(1), (QStringList{"Script test.lua started",
                                               error.isEmpty() ? "Script test.lua ended"
                                                               : "Script error: " + error}));
}

void TestScript::doesNotCompile_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("error");
    QTest::addRow("syntax error after a send")
        << QByteArray("port.send('x')\nif then") << "test.lua:2: unexpected symbol near 'then'";
    // The length is given because the data ends in a zero byte, which a plain C string would lose.
    // ESC and "Lua" are how a precompiled chunk begins.
    QTest::addRow("precompiled chunk") << QByteArray("\x1bLua\x54\x00", 6)
                                       << "test.lua: attempt to load a binary chunk (mode is 't')";
}

void TestScript::doesNotCompile()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, error);

    Rig rig;
    QVERIFY2(rig.session.isOpen(), qPrintable(rig.messages.join(QLatin1Char('|'))));
    // A source that does not compile is reported by start() itself, while a run-time error comes
    // later, after start() has returned true.
    QVERIFY(!rig.start(source));
    QCOMPARE(rig.script()->outcome(), Script::Failed);
    QCOMPARE(rig.script()->errorText(), error);
    QCOMPARE(rig.messages.mid(1), QStringList{"Script error: " + error});
    QVERIFY(!rig.script()->isRunning());
    // A script that runs after it sends a mark: nothing may come before that.
    QVERIFY(rig.start("port.send('mark')"));
    // readUntil() would return an x from the refused script in front of the mark, and the
    // comparison would fail.
    QCOMPARE(rig.device.readUntil("mark", 1), QByteArray("mark"));
}

void TestScript::runawayMemory_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addRow("a table that grows") << QByteArray(R"lua(
        local t, s = {}, string.rep("x", 1 << 20)
        while true do t[#t + 1] = s .. #t end
    )lua");
    // Caught by pcall, the error alone would let the script go on at the limit.
    QTest::addRow("under pcall") << QByteArray(R"lua(
        local t, s = {}, string.rep("x", 1 << 20)
        while true do pcall(function() t[#t + 1] = s .. #t end) end
    )lua");
}

void TestScript::runawayMemory()
{
    QFETCH(QByteArray, source);

    Rig rig;
    QVERIFY2(rig.session.isOpen(), qPrintable(rig.messages.join(QLatin1Char('|'))));
    QVERIFY(rig.start(source));
    QVERIFY(rig.waitForEnd(120000));
    QCOMPARE(rig.script()->outcome(), Script::Failed);
    QVERIFY2(rig.script()->errorText().startsWith(QLatin1String("test.lua:3: not enough memory: "
                                                             "a script may use at most 256 MB")),
             qPrintable(rig.script()->errorText()));
    // The program goes on, and so does the next script.
    QVERIFY(rig.start("port.send(string.rep('y', 1000))"));
    QCOMPARE(rig.device.readAtLeast(1000), QByteArray(1000, 'y'));
}

void TestScript::endlessLoopStopped_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addRow("plain") << QByteArray("while true do end");
    // An error raised to stop the inner loop would be caught by pcall(), and the outer loop would
    // simply start it again.
    QTest::addRow("inside pcall") << QByteArray("while true do pcall(function() while true do "
                                                "end end) end");
    QTest::addRow("inside a coroutine")
        << QByteArray("coroutine.wrap(function() while true do end end)()");
    // The echoed x starts the handler during the sleep, so the loop runs in the trigger and not in
    // the main part.
    QTest::addRow("inside a trigger")
        << QByteArray("port.on('x', function() while true do end end) port.send('x') "
                      "sleep(60000)");
}

// The event loop goes on while the loop runs, and stop() ends it at once.
void TestScript::endlessLoopStopped()
{
    QFETCH(QByteArray, source);

    Rig rig;
    QVERIFY2(rig.session.isOpen(), qPrintable(rig.messages.join(QLatin1Char('|'))));
    rig.echo();
    QVERIFY(rig.start(source));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    // Ten ticks at 20 ms take about 200 ms, during which the script has been looping; isRunning()
    // then confirms that it has not ended by itself.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, 20000);
    QVERIFY(rig.script()->isRunning());
    rig.script()->stop();
    // Outcome and running state are checked with no wait in between: both must be settled when
    // stop() returns.
    QCOMPARE(rig.script()->outcome(), Script::Stopped);
    QVERIFY(!rig.script()->isRunning());
    QVERIFY(rig.waitForEnd());
    QCOMPARE(rig.messages.last(), QStringLiteral("Script test.lua stopped"));
}

// Coroutines of the script see their own yields only, while the script waits and is
// preempted inside them.
void TestScript::ownCoroutines()
{
    Rig rig;
    QVERIFY2(rig.session.isOpen(), qPrintable(rig.messages.join(QLatin1Char('|'))));
    // The two million turns before each yield are there to have the coroutine preempted, which
    // must not show as a result of busy(). In the same way resume() must not return while
    // readline() waits, but with "first" and the line; "second" then becomes b and comes back as
    // "second!".
    QVERIFY(rig.start(R"lua(
        local busy = coroutine.wrap(function()
            for i = 1, 3 do
                local x = 0
                for j = 1, 2000000 do x = x + 1 end
                coroutine.yield(i)
            end
        end)
        print(busy(), busy(), busy())
        local reader = coroutine.create(function(a)
            local line = port.readline()
            local b = coroutine.yield(a, line)
            return b .. "!"
        end)
        print(coroutine.resume(reader, "first"))
        print(coroutine.resume(reader, "second"))
        print(coroutine.status(reader))
    )lua"));
    QTRY_COMPARE(rig.printed.size(), 1);
    rig.device.write("a line\n");
    QVERIFY(rig.waitForEnd());
    QCOMPARE(rig.script()->errorText(), QString());
    QCOMPARE(rig.printed,
             (QList<QByteArray>{"1\t2\t3", "true\tfirst\ta line", "true\tsecond!", "dead"}));
}

// A pattern that backtracks badly over a long line costs bounded work: the event loop runs
// on, and the script's time-out comes.
void TestScript::badBacktracking()
{
    Rig rig;
    QVERIFY2(rig.session.isOpen(), qPrintable(rig.messages.join(QLatin1Char('|'))));
    // The nested repeats can divide a run of a's in exponentially many ways, and as no b ever
    // follows, a plain backtracking search would try them all.
    QVERIFY(rig.start("print(port.expect('(a+)+b', 3000))"));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    // 64 writes of 4096 bytes make one run of 262144 characters without a line end.
    for (int i = 0; i < 64; ++i) {
        rig.device.write(QByteArray(4096, 'a'));
    }
    QVERIFY(rig.waitForEnd(60000));
    QCOMPARE(rig.printed, QList<QByteArray>{"nil"});
    // The three seconds of the time-out have room for 150 ticks; ten are enough to show that the
    // event loop was not held up throughout.
    QVERIFY2(ticks >= 10, QByteArray::number(ticks));
}

// A core application is enough: session, script and timers need an event loop but no display.
QTEST_GUILESS_MAIN(TestScript)
#include "tst_script.moc"
