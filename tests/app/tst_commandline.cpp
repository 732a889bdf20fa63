#include "commandline.h"
#include "mainwindow.h"
#include "singleinstance.h"

#include "badaddresses.h"
#include "ptydevice.h"
#include "shownstate.h"
#include "testenv.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextCodec>
#include <QTextBlock>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The command line: the built program as a shell starts it, and the options laid over the
// stored state of a window.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void endsAtOnce_data();
    void endsAtOnce();
    void startsWithPort_data();
    void startsWithPort();
    void overridesStoredState_data();
    void overridesStoredState();
    void undecodablePath();
    void secondStartHandsOver();
    void startsAloneWhenItCannotHandOver_data();
    void startsAloneWhenItCannotHandOver();
    void severalPortsOpenOneWindowEach();

private:
    QProcessEnvironment programEnvironment() const;
    QString socketPath() const;
    bool startProgram(QProcess &program, const QStringList &arguments, bool probe = true);
    QScopedPointer<TestEnvironment> env;
};

namespace {

// Where the program keeps its settings when no INI file names itself: the native store,
// a file under XDG_CONFIG_HOME.
QString nativeStore(const QString &configHome)
{
    return configHome + QStringLiteral("/Tarnwick.conf");
}

// Reads the program's output until it holds `text`.
bool waitForOutput(QProcess &program, QByteArray &shown, const QByteArray &text)
{
    return QTest::qWaitFor(
        [&] { return (shown += program.readAllStandardOutput()).contains(text); }, 60000);
}

QString lastParagraph(const QPlainTextEdit *log)
{
    return log->document()->lastBlock().text();
}

} // namespace

void TestCommandLine::initTestCase()
{
    env.reset(new TestEnvironment);
}

void TestCommandLine::init()
{
    env->reset();
    // The programs' sockets go into a folder of the test's; only its owner may use it.
    QVERIFY(QDir().mkpath(env->path() + QStringLiteral("/runtime")));
    QFile::setPermissions(env->path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner
                              | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(env->path() + QStringLiteral("/runtime")));
}

// The program sees a home of its own, and its settings go there.
QProcessEnvironment TestCommandLine::programEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), env->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), env->configPath());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), env->path() + QStringLiteral("/runtime"));
    return environment;
}

// Where the program started with programEnvironment() listens for later starts.
QString TestCommandLine::socketPath() const
{
    return SingleInstance(QFileInfo(nativeStore(env->configPath())).absoluteFilePath())
        .serverName();
}

// Starts the built program in the test's folder, with the probe that reports its views.
bool TestCommandLine::startProgram(QProcess &program, const QStringList &arguments, bool probe)
{
    QProcessEnvironment environment = programEnvironment();
    if (probe) {
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TARNWICK_PROBE));
        // The probe comes before the sanitizer's runtime in the list of libraries.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS"))
                               + QStringLiteral(":verify_asan_link_order=0"));
    }
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(env->path());
    program.start(QStringLiteral(TARNWICK_PROGRAM), arguments);
    return program.waitForStarted(60000);
}

void TestCommandLine::endsAtOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output"); // on standard output, or in the message on error

    const QString version = QStringLiteral("tarnwick " TARNWICK_VERSION "\n");
    QTest::addRow("help") << QStringList{"--help"} << 0 << "-b, --baud <rate>";
    QTest::addRow("version") << QStringList{"-v"} << 0 << version;
    QTest::addRow("Qt's own options are left to Qt")
        << QStringList{"-platform", "offscreen", "-style", "fusion", "--version"} << 0
        << version;
    QTest::addRow("help even with a wrong value")
        << QStringList{"--baud", "abc", "--help"} << 0 << "--timestamps <on|off>";

    QTest::addRow("rate 0") << QStringList{"--baud", "0", "%pty"} << 1
                            << "--baud: '0' is not a baud rate";
    QTest::addRow("rate not a number") << QStringList{"-b", "abc", "%pty"} << 1
                                       << "--baud: 'abc' is not a baud rate";
    QTest::addRow("rate past 32 bits") << QStringList{"--baud", "99999999999", "%pty"} << 1
                                       << "--baud: '99999999999' is not a baud rate";
    QTest::addRow("negative rate") << QStringList{"-b", "-9600", "%pty"} << 1
                                   << "--baud: '-9600' is not a baud rate";
    QTest::addRow("rate missing") << QStringList{"%pty", "-b"} << 1
                                  << "Missing value after '-b'";
    QTest::addRow("unknown option") << QStringList{"--parity", "odd"} << 1
                                    << "Unknown option 'parity'";
    QTest::addRow("unknown option beside Qt's")
        << QStringList{"-platform", "offscreen", "--parity", "odd"} << 1
        << "Unknown option 'parity'";
    QTest::addRow("port is a folder") << QStringList{"%dir"} << 1
                                      << "'%dir' is a folder, not a serial port";
    QTest::addRow("second port is a folder") << QStringList{"%pty", "%dir"} << 1
                                             << "'%dir' is a folder, not a serial port";
    QTest::addRow("rate given twice") << QStringList{"-b", "9600", "--baud", "115200", "%pty"}
                                      << 1 << "--baud given more than once";
    QTest::addRow("mode given twice") << QStringList{"--hex", "--hex", "%pty"} << 1
                                      << "--hex given more than once";
    QTest::addRow("hex and text") << QStringList{"--hex", "--text", "%pty"} << 1
                                  << "--hex and --text exclude each other";
    QTest::addRow("timestamps neither on nor off") << QStringList{"--timestamps", "yes"} << 1
                                                   << "--timestamps: 'yes' is neither on nor off";
    QTest::addRow("a script on two ports") << QStringList{"--run", "x.lua", "%pty", "%pty"} << 1
                                           << "--run runs against one port, not 2";
    QTest::addRow("a script shows no view") << QStringList{"--run", "x.lua", "--hex", "%pty"}
                                            << 1 << "--hex means nothing to --run";
    QTest::addRow("two scripts") << QStringList{"--run", "x.lua", "--run", "y.lua"} << 1
                                 << "--run given more than once";
    // With no display to run on, Qt's options mean nothing.
    QTest::addRow("a script's unknown option is no Qt option")
        << QStringList{"--run", "x.lua", "-platform", "offscreen", "%pty"} << 1
        << "Unknown options: p, l, a";
    for (const BadAddress &bad : badAddresses()) {
        QTest::addRow("network address: %s", bad.row)
            << QStringList{"%pty", bad.address} << 1
            << QStringLiteral("'%1': %2").arg(bad.address, bad.reason);
    }
}

// Help, the version and every mistake end the program before a window shows: a window
// would keep it running. They need no display, as in a shell without one, and a port the
// program was given stays untouched.
void TestCommandLine::endsAtOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);

    PtyDevice device;
    QVERIFY(device.isValid());
    const termios before = device.attributes();
    arguments.replaceInStrings(QStringLiteral("%pty"), device.path());
    arguments.replaceInStrings(QStringLiteral("%dir"), env->path());
    output.replace(QStringLiteral("%dir"), env->path());

    QProcessEnvironment environment = programEnvironment();
    for (const char *display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(display));
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TARNWICK_PROGRAM), arguments);
    QVERIFY2(program.waitForFinished(60000), "the program did not end by itself");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    if (status == 0) {
        QVERIFY2(out.contains(output), qPrintable(out));
    } else {
        QVERIFY2(out.isEmpty(), qPrintable(out));
        QVERIFY2(err.contains(QStringLiteral("tarnwick: ") + output), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("Usage: ")), qPrintable(err));
    }
    const termios after = device.attributes();
    QCOMPARE(cfgetospeed(&after), cfgetospeed(&before));
    QCOMPARE(after.c_cflag, before.c_cflag);
}

void TestCommandLine::startsWithPort_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shows");
    QTest::addColumn<bool>("opens");

    const QStringList text{"-b", "115200", "--text", "--timestamps", "off"};
    QTest::addRow("pseudo-terminal") << text + QStringList{"%pty"} << "Port open ok" << true;
    QTest::addRow("a link with a space") << text + QStringList{"%dir/my board"}
                                         << "Port open ok" << true;
    QTest::addRow("not plugged in yet")
        << text + QStringList{"%dir/later"}
        << "Port open fail | " + QString::fromLocal8Bit(strerror(ENOENT))
               + " | Waiting for %dir/later"
        << true;
    QTest::addRow("a file, no serial port") << QStringList{"%file"} << "Port open fail" << false;
}

// The built program, given a port, opens it as a click on the open button would; a port
// that does not open shows why in the view, and the window runs all the same, waiting for
// a port that is not there yet. What the options chose is saved when the window closes.
void TestCommandLine::startsWithPort()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, shows);
    QFETCH(bool, opens);

    PtyDevice device;
    QVERIFY(device.isValid());
    QFile file(env->path() + QStringLiteral("/file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::link(device.path(), env->path() + QStringLiteral("/my board")));
    arguments.replaceInStrings(QStringLiteral("%pty"), device.path());
    arguments.replaceInStrings(QStringLiteral("%file"), file.fileName());
    arguments.replaceInStrings(QStringLiteral("%dir"), env->path());
    shows.replace(QStringLiteral("%dir"), env->path());

    QProcess program;
    QVERIFY(startProgram(program, arguments));

    QByteArray shown;
    QVERIFY2(waitForOutput(program, shown, shows.toLocal8Bit()), shown.constData());
    if (!QFile::exists(arguments.last())) {
        QVERIFY(QFile::link(device.path(), arguments.last()));
        QVERIFY2(waitForOutput(program, shown, "Port open ok"), shown.constData());
    }
    if (opens) {
        const termios line = device.attributes();
        QCOMPARE(cfgetospeed(&line), speed_t(B115200));
        QVERIFY(device.write("hello from the device\n"));
        // Text mode, no timestamp: the line stands alone in its paragraph.
        QVERIFY2(waitForOutput(program, shown, "| hello from the device"), shown.constData());
    }

    program.closeWriteChannel();
    QVERIFY2(program.waitForFinished(60000), "the window did not close");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QSettings store(nativeStore(env->configPath()), QSettings::NativeFormat);
    QCOMPARE(store.value(QStringLiteral("port")).toString(), arguments.last());
    if (opens) {
        const QStringList bauds = store.value(QStringLiteral("bauds")).toString().split(';');
        QCOMPARE(bauds.value(store.value(QStringLiteral("currentBaud")).toInt()),
                 QStringLiteral("115200"));
        QCOMPARE(store.value(QStringLiteral("hex")).toBool(), false);
        QCOMPARE(store.value(QStringLiteral("timestamp")).toBool(), false);
    }
}

void TestCommandLine::overridesStoredState_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QVariant>("hex");
    QTest::addColumn<QVariant>("timestamps");
    QTest::addColumn<QStringList>("bauds");
    QTest::addColumn<int>("currentBaud");
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("shows"); // what the device's "A" becomes in the view
    QTest::addColumn<bool>("stamped");

    const QVariantMap textNoStamps = {{"hex", false},
                                      {"timestamp", false},
                                      {"bauds", "9600;115200"},
                                      {"currentBaud", 1}};
    QTest::addRow("nothing given keeps the store")
        << textNoStamps << 0 << QVariant() << QVariant() << QStringList{"9600", "115200"} << 1
        << int(B115200) << "A" << false;
    QTest::addRow("a listed rate is chosen")
        << textNoStamps << 9600 << QVariant() << QVariant() << QStringList{"9600", "115200"}
        << 0 << int(B9600) << "A" << false;
    QTest::addRow("a new rate joins the list")
        << textNoStamps << 57600 << QVariant() << QVariant()
        << QStringList{"9600", "115200", "57600"} << 2 << int(B57600) << "A" << false;
    QTest::addRow("hex over stored text")
        << textNoStamps << 0 << QVariant(true) << QVariant() << QStringList{"9600", "115200"}
        << 1 << int(B115200) << "41" << false;
    QTest::addRow("timestamps over none")
        << textNoStamps << 0 << QVariant() << QVariant(true) << QStringList{"9600", "115200"}
        << 1 << int(B115200) << "A" << true;
    QTest::addRow("text and no timestamps over the first start's hex with them")
        << QVariantMap() << 0 << QVariant(false) << QVariant(false) << QStringList{"9600"} << 0
        << int(B9600) << "A" << false;
}

// The options win over the stored state, the port opens with them in force, and closing
// the window saves them as it saves a user's changes.
void TestCommandLine::overridesStoredState()
{
    QFETCH(QVariantMap, stored);
    QFETCH(int, baud);
    QFETCH(QVariant, hex);
    QFETCH(QVariant, timestamps);
    QFETCH(QStringList, bauds);
    QFETCH(int, currentBaud);
    QFETCH(int, speed);
    QFETCH(QString, shows);
    QFETCH(bool, stamped);

    {
        QSettings ini(QStringLiteral("tarnwick.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("location"), 1);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            ini.setValue(it.key(), it.value());
        }
    }
    PtyDevice device;
    QVERIFY(device.isValid());
    StartOptions options;
    options.port = device.path();
    options.baud = baud;
    if (hex.isValid()) {
        options.hex = hex.toBool();
    }
    if (timestamps.isValid()) {
        options.timestamps = timestamps.toBool();
    }

    ShownState expected;
    {
        MainWindow window;
        window.applyStartOptions(options);
        window.show();
        auto *log = window.findChild<QPlainTextEdit *>(QStringLiteral("log"));
        QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("Port open ok")));
        const termios line = device.attributes();
        QCOMPARE(int(cfgetospeed(&line)), speed);
        QVERIFY(device.write("A"));
        QTRY_VERIFY2(lastParagraph(log).endsWith(shows), qPrintable(log->toPlainText()));
        QCOMPARE(lastParagraph(log).contains(QStringLiteral(" > ")), stamped);

        expected = shownState(window);
        QCOMPARE(expected.bauds, bauds);
        QCOMPARE(expected.currentBaud, currentBaud);
        QCOMPARE(expected.hex, shows == QStringLiteral("41"));
        QCOMPARE(expected.timestamp, stamped);
        window.close();
    }
    MainWindow again;
    const ShownState restored = shownState(again);
    QCOMPARE(restored.bauds, expected.bauds);
    QCOMPARE(restored.currentBaud, expected.currentBaud);
    QCOMPARE(restored.hex, expected.hex);
    QCOMPARE(restored.timestamp, expected.timestamp);
}

// A link whose name holds bytes that are no UTF-8 exists and is opened: its name decoded
// named nothing, and the port was reported as not existing.
void TestCommandLine::undecodablePath()
{
    QTextCodec *locale = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    PtyDevice device;
    QVERIFY(device.isValid());
    QByteArray link = QFile::encodeName(env->path()) + "/board\xff\xfe";
    QCOMPARE(::symlink(QFile::encodeName(device.path()).constData(), link.constData()), 0);
    QByteArray program("tarnwick");
    char *argv[] = {program.data(), link.data()};
    const QStringList arguments = decodeArguments(2, argv);
    QTextCodec::setCodecForLocale(locale);

    const CommandLine line = parseCommandLine(arguments);
    QCOMPARE(line.action, CommandLine::Run);
    QCOMPARE(QFileInfo(line.options.port).canonicalFilePath(), device.path());
    MainWindow window;
    window.applyStartOptions(line.options);
    QVERIFY(window.serialPort().isOpen());
}

namespace {

// A socket file at `path` that no one listens on, as a program that crashed leaves it.
bool leaveStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    qstrncpy(address.sun_path, name.constData(), sizeof address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

} // namespace

// A second start hands its command line to the running program, whose new window opens the
// port with the options given, and ends at once. Peers that send garbage, nothing, too much
// or never speak do not get in the way.
void TestCommandLine::secondStartHandsOver()
{
    PtyDevice first;
    PtyDevice second;
    QVERIFY(first.isValid() && second.isValid());
    QProcess running;
    QVERIFY(startProgram(running, {first.path()}));
    QByteArray shown;
    QVERIFY2(waitForOutput(running, shown, "Port open ok"), shown.constData());

    QLocalSocket idle;
    idle.connectToServer(socketPath());
    QVERIFY(idle.waitForConnected(10000));
    const QList<QByteArray> garbage = {
        QByteArray(),
        QByteArray("GET / HTTP/1.0\r\n\r\n"),
        QByteArray("TWK1\xff\xff\xff\xff", 8),
        QByteArray("TWK1\0\0\0\x05tarnw", 13),
        QByteArray(1 << 20, 'x'),
    };
    for (const QByteArray &bytes : garbage) {
        QLocalSocket peer;
        peer.connectToServer(socketPath());
        QVERIFY(peer.waitForConnected(10000));
        peer.write(bytes);
        peer.waitForBytesWritten(1000);
        peer.disconnectFromServer();
    }

    QProcess later;
    QVERIFY(startProgram(later, {"--baud", "57600", "--text", second.path()}, false));
    QVERIFY2(later.waitForFinished(60000), later.readAllStandardError().constData());
    QCOMPARE(later.exitCode(), 0);
    QCOMPARE(later.readAllStandardError(), QByteArray());
    // Shown in text, so by a new window of the running program that opened the port.
    QVERIFY(second.write("via the first program\n"));
    QVERIFY2(waitForOutput(running, shown, "> via the first program"), shown.constData());
    const termios line = second.attributes();
    QCOMPARE(int(cfgetospeed(&line)), int(B57600));
    QCOMPARE(running.state(), QProcess::Running);
    idle.abort();

    running.closeWriteChannel();
    QVERIFY2(running.waitForFinished(60000), "the windows did not close");
    QCOMPARE(running.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(socketPath()));
}

void TestCommandLine::startsAloneWhenItCannotHandOver_data()
{
    QTest::addColumn<QString>("socket");  // what lies where the socket goes
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("message"); // on standard error; none when empty
    QTest::addRow("stale socket") << "stale" << QStringList() << "";
    QTest::addRow("regular file") << "file" << QStringList() << "is not a socket";
    QTest::addRow("another user's socket") << "foreign" << QStringList()
                                           << "belongs to another user";
    QTest::addRow("--new-instance beside a running program")
        << "running" << QStringList{"--new-instance"} << "";
}

// A start that finds no program to hand over to runs its own window. A socket left by a
// crash is taken over; a file it cannot trust is left alone, and stderr says why.
void TestCommandLine::startsAloneWhenItCannotHandOver()
{
    QFETCH(QString, socket);
    QFETCH(QStringList, extra);
    QFETCH(QString, message);

    const QString path = socketPath();
    QProcess running;
    QByteArray runningShown;
    if (socket == QLatin1String("stale")) {
        QVERIFY(leaveStaleSocket(path));
    } else if (socket == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("mine");
    } else if (socket == QLatin1String("foreign")) {
        if (::geteuid() != 0) {
            QSKIP("only root can give a socket to another user");
        }
        QVERIFY(leaveStaleSocket(path));
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    } else {
        QVERIFY(startProgram(running, {}));
        QVERIFY2(waitForOutput(running, runningShown, "view: "), runningShown.constData());
    }

    PtyDevice device;
    QVERIFY(device.isValid());
    QProcess program;
    QVERIFY(startProgram(program, extra + QStringList{device.path()}));
    QByteArray shown;
    QVERIFY2(waitForOutput(program, shown, "Port open ok"), shown.constData());
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    if (message.isEmpty()) {
        QVERIFY2(!errors.contains(QStringLiteral("tarnwick:")), qPrintable(errors));
    } else {
        QVERIFY2(errors.contains(message), qPrintable(errors));
    }
    if (socket == QLatin1String("stale")) {
        QLocalSocket peer; // the new program listens where the crashed one did
        peer.connectToServer(path);
        QVERIFY(peer.waitForConnected(10000));
    } else if (socket == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("mine"));
    }

    program.closeWriteChannel();
    QVERIFY2(program.waitForFinished(60000), "the window did not close");
    QCOMPARE(program.exitCode(), 0);
    if (running.state() == QProcess::Running) {
        QVERIFY(!runningShown.contains(device.path().toLocal8Bit()));
        running.closeWriteChannel();
        QVERIFY(running.waitForFinished(60000));
    }
}

// Each port on the command line gets a window of its own.
void TestCommandLine::severalPortsOpenOneWindowEach()
{
    PtyDevice one;
    PtyDevice two;
    QVERIFY(one.isValid() && two.isValid());
    QProcess program;
    QVERIFY(startProgram(program, {"--text", "--timestamps", "off", one.path(), two.path()}));
    QByteArray shown;
    QVERIFY(one.write("on one\n"));
    QVERIFY(two.write("on two\n"));
    QVERIFY2(waitForOutput(program, shown, "| on one"), shown.constData());
    QVERIFY2(waitForOutput(program, shown, "| on two"), shown.constData());
    // Two views, each with its own device's line only.
    const QList<QByteArray> lines = shown.split('\n');
    for (const QByteArray &line : lines) {
        QVERIFY2(!(line.contains("on one") && line.contains("on two")), line.constData());
    }
    program.closeWriteChannel();
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
