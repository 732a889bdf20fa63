#include "mainwindow.h"
#include "macrosources.h"
#include "macrosviewmodel.h"
#include "serialcombo.h"

#include "ptydevice.h"
#include "testenv.h"
#include "windowdriver.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSignalMapper>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// What a device, a user and the file system can do to a running window at their worst:
// a device replaced under the same path, floods of random bytes, macros fired into a
// flood, hundreds of repeating macros deleted at once, a settings file that goes bad.
class TestTorture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void deviceReplacedUnderSamePath();
    void randomFlood();
    void macrosDuringFlood();
    void repeatingMacrosDeletedAtOnce();
    void storeGoesBadBeforeClose_data();
    void storeGoesBadBeforeClose();

private:
    void makeWindow();
    QStringList paragraphs() const;
    MacrosViewModel *macros() const;
    void addMacros(int count, int interval);

    QScopedPointer<TestEnvironment> env;
    QScopedPointer<MainWindow> window;
    QToolButton *pbOpen = nullptr;
    QComboBox *cbSend = nullptr;
    QPlainTextEdit *log = nullptr;
    QTableView *tvMacros = nullptr;
};

namespace {

const QRegularExpression stamp(
    QStringLiteral("^\\d\\d\\.\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3} > "));

QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    for (int i = size / 4 * 4; i < size; ++i) {
        bytes[i] = char(random.bounded(256));
    }
    return bytes;
}

} // namespace

void TestTorture::initTestCase()
{
    env.reset(new TestEnvironment);
}

void TestTorture::init()
{
    env->reset();
    makeWindow();
}

void TestTorture::cleanup()
{
    if (window) {
        window->close();
    }
    window.reset();
}

void TestTorture::makeWindow()
{
    QVERIFY(showNewWindow(window));
    pbOpen = window->findChild<QToolButton *>(QStringLiteral("pbOpen"));
    cbSend = window->findChild<QComboBox *>(QStringLiteral("cbSend"));
    log = window->findChild<QPlainTextEdit *>(QStringLiteral("log"));
    tvMacros = window->findChild<QTableView *>(QStringLiteral("tvMacros"));
    QVERIFY(pbOpen && cbSend && log && tvMacros);
}

QStringList TestTorture::paragraphs() const
{
    return ::paragraphs(log);
}

MacrosViewModel *TestTorture::macros() const
{
    return qobject_cast<MacrosViewModel *>(tvMacros->model());
}

// Macros named m0, m1, ... that send "<0>", "<1>", ...
void TestTorture::addMacros(int count, int interval)
{
    for (int i = 0; i < count; ++i) {
        Macro_t macro;
        macro.name = QStringLiteral("m%1").arg(i);
        macro.data = QStringLiteral("<%1>").arg(i);
        macro.interval = interval;
        macros()->newMacro(macro);
    }
}

// A pseudo-terminal gets a new path each time, so a link in the temporary directory,
// pointed at each new one in turn, stands for the device node of an adapter replugged.
void TestTorture::deviceReplacedUnderSamePath()
{
    const QString link = env->path() + QStringLiteral("/ttyTarnwick");
    QScopedPointer<PtyDevice> device(new PtyDevice);
    QVERIFY(device->isValid());
    QVERIFY(QFile::link(device->path(), link));
    // The user opens the port again by hand here; waiting for the device is tested apart.
    window->findChild<QAction *>(QStringLiteral("actionReconnect"))->trigger();
    click(window->findChild<QRadioButton *>(QStringLiteral("rbAscii")));
    if (window->findChild<QAbstractButton *>(QStringLiteral("cbTimestamp"))->isChecked()) {
        click(window->findChild<QAbstractButton *>(QStringLiteral("cbTimestamp")));
    }

    openPort(*window, link);
    QCOMPARE(paragraphs(), QStringList({"Port open ok", ""}));
    QVERIFY(device->write("one\n"));
    QTRY_COMPARE(paragraphs().value(2), QStringLiteral("one"));

    device->closeMaster();
    QTRY_COMPARE(paragraphs().mid(paragraphs().size() - 2), QStringList({"Port closed", ""}));

    // Gone for now: the click reports it and leaves the port closed.
    click(pbOpen);
    QCOMPARE(paragraphs().mid(paragraphs().size() - 2).value(0), QStringLiteral("Port open fail"));

    device.reset(new PtyDevice);
    QVERIFY(device->isValid());
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(device->path(), link));
    const int before = paragraphs().size();
    click(pbOpen);
    QCOMPARE(paragraphs().mid(before), QStringList({"Port open ok", ""}));
    QVERIFY(device->write("two\n"));
    QTRY_COMPARE(paragraphs().mid(before + 2), QStringList({"two"}));
    cbSend->setCurrentText(QStringLiteral("back\\n"));
    QTest::keyClick(cbSend, Qt::Key_Return);
    QCOMPARE(device->readAtLeast(5), QByteArray("back\n"));

    click(pbOpen);
    QCOMPARE(paragraphs().mid(paragraphs().size() - 2), QStringList({"Port closed", ""}));
}

// Random bytes as fast as the line takes them, timestamps on: text mode keeps up to the line
// that follows them, and hex mode shows every byte, in order, once, each read stamped.
void TestTorture::randomFlood()
{
    const QByteArray bytes = noise(10 * 1024 * 1024, 8);
    auto *cbTimestamp = window->findChild<QAbstractButton *>(QStringLiteral("cbTimestamp"));
    QVERIFY(cbTimestamp->isChecked());
    click(window->findChild<QRadioButton *>(QStringLiteral("rbAscii")));
    PtyDevice device;
    QVERIFY(device.isValid());
    openPort(*window, device.path());
    QCOMPARE(paragraphs().size(), 2);

    QVERIFY(device.write(bytes));
    QVERIFY(device.write("\nflood over\n"));
    QTRY_VERIFY_WITH_TIMEOUT(paragraphs().last().endsWith(QStringLiteral("flood over")), 60000);
    const QStringList text = paragraphs();
    QVERIFY(stamp.match(text.last()).hasMatch());
    QVERIFY2(text.size() > bytes.count('\n') / 2, qPrintable(QString::number(text.size())));
    // Every zero byte shows, as the symbol for null, and so does that symbol sent as UTF-8.
    int nulls = 0;
    for (const QString &paragraph : text) {
        QVERIFY(!paragraph.contains(QChar(0)));
        nulls += paragraph.count(QChar(0x2400));
    }
    QCOMPARE(nulls, bytes.count('\0') + bytes.count("\xe2\x90\x80"));

    click(window->findChild<QAbstractButton *>(QStringLiteral("pbClear")));
    click(window->findChild<QRadioButton *>(QStringLiteral("rbHex")));
    QVERIFY(device.write(bytes));
    const QString hex = QString::fromLatin1(bytes.toHex());
    auto shownHex = [this] {
        QString digits;
        for (const QString &paragraph : paragraphs()) {
            const QRegularExpressionMatch match = stamp.match(paragraph);
            digits += match.hasMatch() ? paragraph.mid(match.capturedLength()) : paragraph;
        }
        return digits;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownHex().size() >= hex.size(), 60000);
    for (const QString &paragraph : paragraphs()) {
        QVERIFY2(stamp.match(paragraph).hasMatch(), qPrintable(paragraph.left(40)));
    }
    QCOMPARE(shownHex(), hex);
}

// The user sends typed text, clicks send buttons and presses a macro's key while a flood
// comes in: each send goes out once and is echoed once, and no byte of the flood is lost.
void TestTorture::macrosDuringFlood()
{
    click(window->findChild<QRadioButton *>(QStringLiteral("rbAscii")));
    click(window->findChild<QAbstractButton *>(QStringLiteral("cbTimestamp")));
    addMacros(3, 0);
    macros()->setKeys(2, QKeySequence(Qt::Key_F6));
    PtyDevice device;
    QVERIFY(device.isValid());
    openPort(*window, device.path());
    const int first = paragraphs().size();

    QByteArray flood;
    QByteArray expectedWire;
    QByteArray wire;
    QVERIFY(QTest::qWaitForWindowActive(window.data()));
    for (int round = 0; round < 50; ++round) {
        QByteArray lines;
        for (int i = 0; i < 500; ++i) {
            lines += "flood line " + QByteArray::number(round * 500 + i) + '\n';
        }
        flood += lines;
        QVERIFY(device.write(lines));
        click(sendButton(tvMacros, round % 2));
        tvMacros->setFocus();
        QTest::keyClick(window.data(), Qt::Key_F6);
        cbSend->setCurrentText(QStringLiteral("typed %1").arg(round));
        QTest::keyClick(cbSend, Qt::Key_Return);
        expectedWire += "<" + QByteArray::number(round % 2) + "><2>typed "
            + QByteArray::number(round);
        wire += device.readAvailable();
    }
    QVERIFY(device.write("flood over\n"));
    QTRY_VERIFY_WITH_TIMEOUT(paragraphs().last() == QStringLiteral("flood over"), 30000);
    wire += device.readAtLeast(expectedWire.size() - wire.size());
    QCOMPARE(wire, expectedWire);

    QStringList echoes;
    QString shownFlood;
    for (const QString &paragraph : paragraphs().mid(first)) {
        if (paragraph.startsWith(QStringLiteral("Send: "))) {
            echoes << paragraph;
        } else {
            shownFlood += paragraph;
        }
    }
    QStringList expectedEchoes;
    for (int round = 0; round < 50; ++round) {
        expectedEchoes << QStringLiteral("Send: <%1>").arg(round % 2)
                       << QStringLiteral("Send: <2>")
                       << QStringLiteral("Send: typed %1").arg(round);
    }
    QCOMPARE(echoes, expectedEchoes);
    QCOMPARE(shownFlood, QString::fromLatin1(flood.replace('\n', QByteArray()) + "flood over"));
}

// 200 macros repeating every 10 ms, then all selected and deleted with one click: nothing
// is sent afterwards, and no timer is left behind.
void TestTorture::repeatingMacrosDeletedAtOnce()
{
    click(window->findChild<QAbstractButton *>(QStringLiteral("cbTimestamp")));
    PtyDevice device;
    QVERIFY(device.isValid());
    openPort(*window, device.path());
    addMacros(200, 10);
    auto *pbRepeat = window->findChild<QPushButton *>(QStringLiteral("pbRepeat"));
    for (int row = 0; row < 200; ++row) {
        clickRow(tvMacros, row);
        click(pbRepeat);
        QVERIFY(macros()->macros.at(row).active);
    }

    // Every macro is heard from several times.
    QByteArray sent;
    QElapsedTimer timer;
    timer.start();
    auto everyOneThrice = [&sent] {
        for (int i = 0; i < 200; ++i) {
            if (sent.count(QStringLiteral("<%1>").arg(i).toLatin1()) < 3) {
                return false;
            }
        }
        return true;
    };
    while (!everyOneThrice() && timer.elapsed() < 60000) {
        sent += device.readAtLeast(1, 50);
    }
    QVERIFY(everyOneThrice());

    clickRow(tvMacros, 0);
    clickRow(tvMacros, 199, Qt::ShiftModifier);
    click(window->findChild<QPushButton *>(QStringLiteral("pbDelMacro")));
    QCOMPARE(macros()->rowCount(), 0);
    QCOMPARE(window->findChild<MacroSources *>()->repeating(), 0);
    auto *timerMapper = window->findChild<QSignalMapper *>(QStringLiteral("timerMapper"));
    QVERIFY(timerMapper);
    for (int row = 0; row < 200; ++row) {
        QVERIFY(!timerMapper->mapping(row));
    }

    // One new macro, repeating at the same pace, shows time passing: after its first send
    // (bytes already on their way pass before it), only it is heard.
    addMacros(1, 10);
    macros()->setMacroData(0, QStringLiteral("z"));
    clickRow(tvMacros, 0);
    click(pbRepeat);
    device.readUntil("z", 1);
    const QByteArray after = device.readUntil("z", 50);
    QCOMPARE(after, QByteArray(50, 'z'));
}

void TestTorture::storeGoesBadBeforeClose_data()
{
    QTest::addColumn<QString>("harm");
    QTest::newRow("made read-only") << "read-only";
    QTest::newRow("replaced by a directory") << "directory";
    QTest::newRow("removed") << "removed";
}

// The window closes and the next one starts, whatever happened to the file meanwhile; a
// file that is still there is never left half written.
void TestTorture::storeGoesBadBeforeClose()
{
    QFETCH(QString, harm);
    window.reset();
    const QString ini = QStringLiteral("tarnwick.ini");
    {
        QSettings store(ini, QSettings::IniFormat);
        store.setValue(QStringLiteral("location"), 1);
        store.setValue(QStringLiteral("bauds"), QStringLiteral("9600;115200"));
    }
    makeWindow();
    window->findChild<QComboBox *>(QStringLiteral("cbBaud"))->addItem(QStringLiteral("921600"));

    if (harm == "read-only") {
        QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadGroup));
    } else {
        QVERIFY(QFile::remove(ini));
        if (harm == "directory") {
            QVERIFY(QDir().mkdir(ini));
        }
    }
    window->close();
    window.reset();

    if (harm == "read-only") {
        QSettings store(ini, QSettings::IniFormat);
        QCOMPARE(store.status(), QSettings::NoError);
        QCOMPARE(store.value(QStringLiteral("location")).toInt(), 1);
        const QString bauds = store.value(QStringLiteral("bauds")).toString();
        QVERIFY2(bauds == "9600;115200" || bauds == "9600;115200;921600", qPrintable(bauds));
        QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
    } else {
        QCOMPARE(QFileInfo(ini).isDir(), harm == "directory");
    }
    makeWindow();
    QVERIFY(window->findChild<QComboBox *>(QStringLiteral("cbBaud"))->count() >= 1);
}

QTEST_MAIN(TestTorture)
#include "tst_torture.moc"
