#include "commandline.h"
#include "mainwindow.h"

#include "ptydevice.h"
#include "shownstate.h"
#include "testenv.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QTextCodec>
#include <QTextBlock>
#include <QtTest>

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

private:
    QProcessEnvironment programEnvironment() const;
    QScopedPointer<TestEnvironment> env;
};

namespace {

// Where the program keeps its settings when no INI file names itself: the native store,
// a file under XDG_CONFIG_HOME.
QString nativeStore(const QString &configHome)
{
    return configHome + QStringLiteral("/Tarnwick.conf");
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
}

// The program sees a home of its own, and its settings go there.
QProcessEnvironment TestCommandLine::programEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), env->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), env->configPath());
    return environment;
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
    QTest::addRow("two ports") << QStringList{"%pty", "/dev/null"} << 1
                               << "one port at a time";
    QTest::addRow("rate given twice") << QStringList{"-b", "9600", "--baud", "115200", "%pty"}
                                      << 1 << "--baud given more than once";
    QTest::addRow("mode given twice") << QStringList{"--hex", "--hex", "%pty"} << 1
                                      << "--hex given more than once";
    QTest::addRow("hex and text") << QStringList{"--hex", "--text", "%pty"} << 1
                                  << "--hex and --text exclude each other";
    QTest::addRow("timestamps neither on nor off") << QStringList{"--timestamps", "yes"} << 1
                                                   << "--timestamps: 'yes' is neither on nor off";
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

    QProcessEnvironment environment = programEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TARNWICK_PROBE));
    // The probe comes before the sanitizer's runtime in the list of libraries.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS"))
                           + QStringLiteral(":verify_asan_link_order=0"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(env->path());
    program.start(QStringLiteral(TARNWICK_PROGRAM), arguments);
    QVERIFY(program.waitForStarted(60000));

    QByteArray shown;
    QTRY_VERIFY2_WITH_TIMEOUT((shown += program.readAllStandardOutput()).contains(shows.toLocal8Bit()),
                              shown.constData(), 60000);
    if (!QFile::exists(arguments.last())) {
        QVERIFY(QFile::link(device.path(), arguments.last()));
        QTRY_VERIFY2_WITH_TIMEOUT((shown += program.readAllStandardOutput())
                                      .contains("Port open ok"),
                                  shown.constData(), 60000);
    }
    if (opens) {
        const termios line = device.attributes();
        QCOMPARE(cfgetospeed(&line), speed_t(B115200));
        QVERIFY(device.write("hello from the device\n"));
        // Text mode, no timestamp: the line stands alone in its paragraph.
        QTRY_VERIFY2_WITH_TIMEOUT(
            (shown += program.readAllStandardOutput()).contains("| hello from the device"),
            shown.constData(), 60000);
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

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
