/*
 * Starts the built program as a child process and judges it from outside, by its exit status, its
 * two output streams and the bytes that reach its port. A test first makes the device, writes a
 * script into the environment's folder and calls start(), which makes that folder the child's home
 * and working directory. finish() then turns the event loop until the child has exited, so that a
 * device played through a notifier in this process goes on answering. Output is read after that,
 * when it is complete.
 */
#include "ptydevice.h"
#include "ser2netserver.h"
#include "singleinstance.h"
#include "testenv.h"

#include <QLocalSocket>

#include <QProcess>
#include <QSettings>
#include <QSocketNotifier>
#include <QtTest>

#include <csignal>
#include <termios.h>

// tarnwick --run as a shell, ssh or CI starts it: the built program with no display at all,
// its port a pseudo-terminal that the test plays, its settings in a folder of the test's.
class TestHeadless : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void statuses_data();
    void statuses();
    void signalsCloseThePort_data();
    void signalsCloseThePort();
    void storedSettings_data();
    void storedSettings();
    void networkPort();
    void neverHandsOver();
    void exampleScript_data();
    void exampleScript();

private:
    QString writeScript(const QByteArray &source);
    bool start(QProcess &program, const QStringList &arguments, bool display = false);
    bool finish(QProcess &program);

    // Null until initTestCase() fills it; the one environment then serves the whole run.
    QScopedPointer<TestEnvironment> env;
};

namespace {

// Answers the lines the program sends (each ended by CR) in turn, as a console would.
class Console : public QObject
{
public:
    // Answers go by position: the first line heard gets the first answer, and so on. The notifier
    // watches the device's descriptor, so the device must outlive this object, and nothing is
    // answered unless the event loop runs.
    Console(PtyDevice &device, const QList<QByteArray> &answers)
        : device(device)
        , answers(answers)
        , notifier(device.fd(), QSocketNotifier::Read)
    {
        // Inside the lambda the bare names device and answers would mean the constructor's
        // parameters, which are not captured, hence this-> in front of them.
        connect(&notifier, &QSocketNotifier::activated, this, [this] {
            pending += this->device.readAvailable();
            // One read can bring several lines or a part of one. Complete lines are taken off the
            // front, and a rest without CR stays in pending for the next activation.
            for (int end = pending.indexOf('\r'); end >= 0; end = pending.indexOf('\r')) {
                heard << pending.left(end);
                pending.remove(0, end + 1);
                // The line is already in heard, so its answer is at size minus one. value() gives
                // an empty array past the end of the list: in exampleScript() the seventh line,
                // exit, meets six answers and is recorded without a reply.
                this->device.write(this->answers.value(heard.size() - 1));
            }
        });
    }

    QList<QByteArray> heard;

private:
    PtyDevice &device;
    QList<QByteArray> answers;
    QSocketNotifier notifier;
    QByteArray pending;
};

} // namespace

void TestHeadless::initTestCase()
{
    env.reset(new TestEnvironment);
}

void TestHeadless::init()
{
    // This calls the environment's own reset(), through the arrow; with a dot it would be the
    // pointer's and delete the environment. Qt Test runs init() before each data row too, not just
    // before each test.
    env->reset();
}

// The name returned is relative, which works because start() makes env->path() the working
// directory, and it is the run.lua that the expected messages quote. The file is closed, and so
// flushed, when this returns. A failure gives a null string.
QString TestHeadless::writeScript(const QByteArray &source)
{
    QFile file(env->path() + QStringLiteral("/run.lua"));
    if (!file.open(QIODevice::WriteOnly) || file.write(source) != source.size()) {
        return QString();
    }
    return QStringLiteral("run.lua");
}

// No display, no platform: what a session over ssh has; or the test's own platform.
bool TestHeadless::start(QProcess &program, const QStringList &arguments, bool display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!display) {
            environment.remove(QString::fromLatin1(name));
        }
    }
    // Both variables lead the child to the test's folder; storedSettings() depends on it when it
    // writes Tarnwick.conf under configPath() for the child to find.
    environment.insert(QStringLiteral("HOME"), env->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), env->configPath());
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(env->path());
    program.start(QStringLiteral(TARNWICK_PROGRAM), arguments);
    // True means that the process exists, not that its port is open or its script running; tests
    // that need this wait for bytes from the script.
    return program.waitForStarted(60000);
}

// Keeps the event loop running, for the device, until the program ended by itself.
bool TestHeadless::finish(QProcess &program)
{
    // A blocking waitForFinished() would stop the notifiers of this process. The exit status is
    // checked as well: a child killed by a signal it does not handle counts as crashed and gives
    // false.
    return QTest::qWaitFor([&program] { return program.state() == QProcess::NotRunning; },
                           60000)
        && program.exitStatus() == QProcess::NormalExit;
}

void TestHeadless::statuses_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QStringList>("arguments"); // after the script; %pty is the device
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("error"); // a part of standard error
    QTest::addColumn<bool>("opens"); // the port, as standard error tells

    QTest::addRow("ends") << QByteArray("print('hello', 1)") << QStringList{"%pty"} << 0
                          << QByteArray("hello\t1\n") << "Script run.lua ended" << true;
    QTest::addRow("exit(N)") << QByteArray("exit(42)") << QStringList{"%pty"} << 42
                             << QByteArray() << "Script run.lua ended" << true;
    QTest::addRow("run-time error") << QByteArray("\nerror('bad')") << QStringList{"%pty"} << 2
                                    << QByteArray() << "run.lua:2: bad" << true;
    QTest::addRow("syntax error sends nothing")
        << QByteArray("port.send('x')\nif") << QStringList{"%pty"} << 2 << QByteArray()
        << "run.lua:2: unexpected symbol near <eof>" << false;
    QTest::addRow("no such script") << QByteArray() << QStringList{"-b", "9600", "%pty"} << 2
                                    << QByteArray() << "cannot open" << false;
    // Status 3 tells a port failure from a script failure, 2, and from a bad command line, 1. The
    // second line of the message is the system's own text for ENOENT.
    QTest::addRow("port does not open")
        << QByteArray("print('never')") << QStringList{"%dir/nothing"} << 3 << QByteArray()
        << "Port open fail\n" + QString::fromLocal8Bit(strerror(ENOENT)) << false;
    QTest::addRow("malformed option") << QByteArray("print('never')")
                                      << QStringList{"-b", "fast", "%pty"} << 1 << QByteArray()
                                      << "--baud: 'fast' is not a baud rate" << false;
}

void TestHeadless::statuses()
{
    QFETCH(QByteArray, source);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, output);
    QFETCH(QString, error);
    QFETCH(bool, opens);

    PtyDevice device;
    // An empty source in the table means that no script is written and the program gets a name
    // that does not exist.
    const QString script = source.isEmpty() ? QStringLiteral("missing.lua") : writeScript(source);
    // The table cannot hold these paths, since the device is made anew for each row.
    arguments.replaceInStrings(QStringLiteral("%pty"), device.path());
    arguments.replaceInStrings(QStringLiteral("%dir"), env->path());

    QProcess program;
    QVERIFY(start(program, QStringList{"--run", script} + arguments));
    QVERIFY(finish(program));
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitCode(), status);
    QCOMPARE(program.readAllStandardOutput(), output);
    QVERIFY2(err.contains(error), qPrintable(err));
    QCOMPARE(err.contains(QLatin1String("Port open ok")), opens);
    // Opening the port sends nothing by itself, and none of the scripts gets as far as a send.
    QCOMPARE(device.readAvailable(), QByteArray());
}

void TestHeadless::signalsCloseThePort_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("status");
    // The status follows the shell's custom of 128 plus the signal number: SIGINT is 2 and gives
    // 130, SIGTERM is 15 and gives 143.
    QTest::addRow("SIGINT") << int(SIGINT) << 130;
    QTest::addRow("SIGTERM") << int(SIGTERM) << 143;
}

void TestHeadless::signalsCloseThePort()
{
    QFETCH(int, number);
    QFETCH(int, status);

    PtyDevice device;
    QProcess program;
    QVERIFY(start(program, {"--run", writeScript("port.send('go') while true do end"),
                            device.path()}));
    // Once "go" has arrived the port is open and the script is at its endless loop or just before
    // it; a signal sent sooner could hit a program that is still starting.
    QCOMPARE(device.readUntil("go", 1), QByteArray("go"));
    QVERIFY(::kill(pid_t(program.processId()), number) == 0);
    QVERIFY(finish(program));
    QCOMPARE(program.exitCode(), status);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    // The end of the text fixes the order: the script stops first, then the port closes, and
    // nothing is reported after that.
    QVERIFY2(err.endsWith(QLatin1String("Script run.lua stopped\nPort closed\n")),
             qPrintable(err));
}

void TestHeadless::storedSettings_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<speed_t>("speed");
    QTest::addRow("the stored port at the stored rate") << QStringList() << speed_t(B57600);
    QTest::addRow("the rate given") << QStringList{"-b", "19200"} << speed_t(B19200);
}

// The port opens with the line settings the window stored, and with its port and rate when
// none are given.
void TestHeadless::storedSettings()
{
    QFETCH(QStringList, arguments);
    QFETCH(speed_t, speed);

    PtyDevice device;
    {
        // The block around the store matters: QSettings writes its pending values when it is
        // destroyed, which has to happen before the program starts and reads the file.
        QSettings store(env->configPath() + QStringLiteral("/Tarnwick.conf"),
                        QSettings::IniFormat);
        store.setValue(QStringLiteral("port"), device.path());
        store.setValue(QStringLiteral("bauds"), QStringLiteral("9600;57600"));
        // An index into bauds, counted from 0: 1 picks 57600 out of 9600;57600.
        store.setValue(QStringLiteral("currentBaud"), 1);
        store.setValue(QStringLiteral("parity"), QStringLiteral("odd"));
        store.setValue(QStringLiteral("stopbits"), QStringLiteral("2"));
    }
    QProcess program;
    // The long sleep keeps the port open while its attributes are read from the other end;
    // terminate() then cuts it short, hence the status 143.
    QVERIFY(start(program, QStringList{"--run", writeScript("port.send('x') sleep(60000)")}
                               + arguments));
    QCOMPARE(device.readUntil("x", 1), QByteArray("x"));
    const termios tio = device.attributes();
    QCOMPARE(cfgetospeed(&tio), speed);
    QCOMPARE(tio.c_cflag & (PARODD | CSTOPB), tcflag_t(PARODD | CSTOPB));
    program.terminate();
    QVERIFY(finish(program));
    QCOMPARE(program.exitCode(), 143);
}

void TestHeadless::networkPort()
{
    PtyDevice device;
    // The server holds the pseudo-terminal, and the program gets only a network address. With RFC
    // 2217 the line settings travel through the same connection as the data.
    Ser2netServer server(device.path(), Ser2netServer::Rfc2217);
    QVERIFY(server.start());
    QProcess program;
    QVERIFY(start(program, {"--run", writeScript("port.send('over the net') "
                                                 "print(port.readline())"),
                            "-b", "38400", server.address()}));
    QCOMPARE(device.readUntil("net", 1), QByteArray("over the net"));
    // The rate may reach the device later than the text does, so it is polled for up to ten
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(device.outputSpeed(), speed_t(B38400), 10000);
    device.write("answer\n");
    QVERIFY(finish(program));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(), QByteArray("answer\n"));
}

// A program with a window runs for this user and store; a run hands nothing over to it.
void TestHeadless::neverHandsOver()
{
    const QString runtime = env->path() + QStringLiteral("/runtime");
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                       | QFileDevice::ExeOwner);
    // Set in the test's own environment, which start() copies, so that the window, the run and the
    // probe below share one runtime folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    QProcess window;
    QVERIFY(start(window, {}, true));
    const QString socket =
        SingleInstance(QFileInfo(env->configPath() + QStringLiteral("/Tarnwick.conf"))
                           .absoluteFilePath())
            .serverName();
    // A connection shows that the window is listening. Without this wait the run could come first,
    // find nobody to hand over to, and pass without testing anything.
    QVERIFY(QTest::qWaitFor([&socket] {
        QLocalSocket probe;
        probe.connectToServer(socket);
        return probe.waitForConnected(100);
    }, 60000));

    PtyDevice device;
    QProcess program;
    QVERIFY(start(program, {"--run", writeScript("print('ran here')"), device.path()}));
    QVERIFY(finish(program));
    QCOMPARE(program.exitCode(), 0);
    // The text comes from the second process's own output, so the script ran there and not in the
    // window.
    QCOMPARE(program.readAllStandardOutput(), QByteArray("ran here\n"));
    window.terminate();
    QVERIFY(window.waitForFinished(60000));
}

void TestHeadless::exampleScript_data()
{
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QList<QByteArray>>("heard");
    // The empty first entry is a CR with nothing before it, which gets the login prompt; the two
    // that follow are the user name and the password.
    const QList<QByteArray> login{"", "root", "root"};
    QTest::addRow("every answer right")
        << QByteArray("Linux") << 0
        << QByteArray("uname -s: ok\necho $((6 * 7)): ok\ntest -d /proc && echo yes: ok\n"
                      "all answers right\n")
        << login + QList<QByteArray>{"uname -s", "echo $((6 * 7))", "test -d /proc && echo yes",
                                     "exit"};
    // The first wrong answer ends the run: no further command is heard, not even exit.
    QTest::addRow("a wrong answer") << QByteArray("Darwin") << 11
                                    << QByteArray("uname -s: wrong answer: Darwin\n")
                                    << login + QList<QByteArray>{"uname -s"};
}

// The example in docs/ logs in to a console the test plays and checks its answers.
void TestHeadless::exampleScript()
{
    QFETCH(QByteArray, system);
    QFETCH(int, status);
    QFETCH(QByteArray, output);
    QFETCH(QList<QByteArray>, heard);

    PtyDevice device;
    auto shell = [](const QByteArray &command, const QByteArray &answer) {
        return command + "\r\n" + answer + "\r\nroot@board:~# ";
    };
    // The password is not echoed.
    Console console(device, {"\r\nboard login: ", "root\r\nPassword: ",
                             "\r\nLast login: today\r\nroot@board:~# ",
                             shell("uname -s", system), shell("echo $((6 * 7))", "42"),
                             shell("test -d /proc && echo yes", "yes")});
    QProcess program;
    QVERIFY(start(program, {"--run", QStringLiteral(TARNWICK_SOURCE_DIR "/docs/login.lua"),
                            device.path()}));
    QVERIFY(finish(program));
    QCOMPARE(program.readAllStandardOutput(), output);
    QCOMPARE(program.exitCode(), status);
    QCOMPARE(console.heard, heard);
}

QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
