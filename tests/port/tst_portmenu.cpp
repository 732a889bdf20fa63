#include "linesettingsdialog.h"
#include "mainwindow.h"
#include "settings.h"

#include "portwindow.h"
#include "testenv.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cstring>

// The Port and Send menus, driven as a user does against a pseudo-terminal as the device.
class TestPortMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void lineSettings_data();
    void lineSettings();
    void refusedLineSettings();
    void lineSettingsField();
    void modemControl();
    void lineEnding_data();
    void lineEnding();
    void persistence();
    void damagedStore_data();
    void damagedStore();
    void reconnect();
    void reconnectCancelled();
    void notThereYet_data();
    void notThereYet();

private:
    LineSettingsDialog *openLineSettings(PortWindow &w);
    void chooseLine(PortWindow &w, const QStringList &choice);
    QStringList shownLine(PortWindow &w);
    const Port *port(PortWindow &w);

    QScopedPointer<TestEnvironment> env;
};

void TestPortMenu::initTestCase()
{
    qRegisterMetaType<Port::Error>();
    env.reset(new TestEnvironment);
}

void TestPortMenu::init()
{
    env->reset();
}

const Port *TestPortMenu::port(PortWindow &w)
{
    return &w.window->serialPort();
}

// The dialog opens at once, modal to the window, without blocking the test.
LineSettingsDialog *TestPortMenu::openLineSettings(PortWindow &w)
{
    w.action("actionLineSettings")->trigger();
    auto *dialog = w.window->findChild<LineSettingsDialog *>();
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

// What the dialog shows when it opens; Cancel.
QStringList TestPortMenu::shownLine(PortWindow &w)
{
    LineSettingsDialog *dialog = openLineSettings(w);
    if (!dialog) {
        return {};
    }
    QStringList shown;
    for (const char *name : {"cbDataBits", "cbParity", "cbStopBits", "cbFlowControl"}) {
        shown << dialog->findChild<QComboBox *>(QLatin1String(name))->currentText();
    }
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("bbLineSettings"));
    QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    return shown;
}

// Data bits, parity, stop bits and flow control as the dialog shows them; OK.
void TestPortMenu::chooseLine(PortWindow &w, const QStringList &choice)
{
    LineSettingsDialog *dialog = openLineSettings(w);
    QVERIFY(dialog);
    const char *names[] = {"cbDataBits", "cbParity", "cbStopBits", "cbFlowControl"};
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(choose(dialog->findChild<QComboBox *>(QLatin1String(names[i])), choice.at(i)),
                 names[i]);
    }
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("bbLineSettings"));
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QTRY_VERIFY(!w.window->findChild<LineSettingsDialog *>());
}

void TestPortMenu::lineSettings_data()
{
    QTest::addColumn<QStringList>("choice");
    QTest::addColumn<int>("parity");
    QTest::addColumn<tcflag_t>("cflags");
    QTest::addColumn<tcflag_t>("iflags");
    QTest::addColumn<QStringList>("refusals");
    QTest::addColumn<QStringList>("inForce"); // as the dialog shows it afterwards

    // A pseudo-terminal keeps CS8 and no PARENB whatever it is told (its driver forces them),
    // so parity is read from the port as well; its driver refuses other data bits and even
    // parity, which the rows use as what a driver may refuse.
    const QString einval = QString::fromLocal8Bit(strerror(EINVAL));
    const int none = Port::NoParity;
    const QStringList taken; // all of the choice
    QTest::newRow("8N1") << QStringList{"8", "None", "1", "None"} << none << tcflag_t(0)
                         << tcflag_t(0) << taken << taken;
    QTest::newRow("8O2") << QStringList{"8", "Odd", "2", "None"} << int(Port::OddParity)
                         << tcflag_t(PARODD | CSTOPB) << tcflag_t(0) << taken << taken;
    QTest::newRow("mark") << QStringList{"8", "Mark", "1", "None"}
                          << int(Port::MarkParity) << tcflag_t(CMSPAR | PARODD)
                          << tcflag_t(0) << taken << taken;
    QTest::newRow("space") << QStringList{"8", "Space", "1", "None"}
                           << int(Port::SpaceParity) << tcflag_t(CMSPAR) << tcflag_t(0)
                           << taken << taken;
    QTest::newRow("RTS/CTS") << QStringList{"8", "None", "1", "RTS/CTS"} << none
                             << tcflag_t(CRTSCTS) << tcflag_t(0) << taken << taken;
    QTest::newRow("XON/XOFF, 2 stop bits") << QStringList{"8", "None", "2", "XON/XOFF"} << none
                                           << tcflag_t(CSTOPB) << tcflag_t(IXON | IXOFF)
                                           << taken << taken;
    QTest::newRow("7E1 refused by the driver, each said")
        << QStringList{"7", "Even", "1", "None"} << none << tcflag_t(0) << tcflag_t(0)
        << QStringList{"7 data bits: " + einval, "even parity: " + einval}
        << QStringList{"8", "None", "1", "None"};
    QTest::newRow("6 data bits refused, the rest taken")
        << QStringList{"6", "Odd", "2", "RTS/CTS"} << int(Port::OddParity)
        << tcflag_t(PARODD | CSTOPB | CRTSCTS) << tcflag_t(0)
        << QStringList{"6 data bits: " + einval} << QStringList{"8", "Odd", "2", "RTS/CTS"};
}

// Chosen while the port is open, the settings apply at once; closing gives the line back as
// it was, and the next open applies them again. A refused one leaves its part of the line as
// it was, and the others apply all the same.
void TestPortMenu::lineSettings()
{
    QFETCH(QStringList, choice);
    QFETCH(int, parity);
    QFETCH(tcflag_t, cflags);
    QFETCH(tcflag_t, iflags);
    QFETCH(QStringList, refusals);
    QFETCH(QStringList, inForce);

    const tcflag_t cmask = PARODD | CMSPAR | CSTOPB | CRTSCTS;
    const tcflag_t imask = IXON | IXOFF;
    PtyDevice device;
    PortWindow w;
    w.openOn(device.path());
    QVERIFY(port(w)->isOpen());
    QCOMPARE(device.attributes().c_cflag & cmask, tcflag_t(0));

    chooseLine(w, choice);
    QStringList said{"Port open ok"};
    for (const QString &refusal : qAsConst(refusals)) {
        said << "Line settings not applied: " + refusal;
    }
    for (int open = 0; open < 2; ++open) {
        QCOMPARE(int(port(w)->dataBits()), refusals.isEmpty() ? choice.first().toInt() : 8);
        QCOMPARE(int(port(w)->parity()), parity);
        QCOMPARE(device.attributes().c_cflag & cmask, cflags);
        QCOMPARE(device.attributes().c_iflag & imask, iflags);
        w.clickOpen();
        QVERIFY(!port(w)->isOpen());
        w.clickOpen();
        QVERIFY(port(w)->isOpen());
        said << "Port closed" << "Port open ok";
    }
    QCOMPARE(w.messagesFrom(0), said);
    // The dialog opens on what is in force.
    QCOMPARE(shownLine(w), inForce.isEmpty() ? choice : inForce);
}

// Only what this system can set is offered. A choice made while closed is kept; what the
// driver then refuses is said at every open, and the rest of the choice runs all the same.
void TestPortMenu::refusedLineSettings()
{
    PtyDevice device;
    {
        PortWindow w;
        LineSettingsDialog *dialog = openLineSettings(w);
        QVERIFY(dialog);
        auto *stopBits = dialog->findChild<QComboBox *>(QStringLiteral("cbStopBits"));
        QStringList offered;
        for (int i = 0; i < stopBits->count(); ++i) {
            offered << stopBits->itemText(i);
        }
        QCOMPARE(offered, QStringList({"1", "2"})); // termios has no 1.5
        dialog->reject();
        QTRY_VERIFY(!w.window->findChild<LineSettingsDialog *>());
        chooseLine(w, {"7", "Odd", "2", "None"});
        QCOMPARE(w.messagesFrom(0), QStringList());
    }
    PortWindow w;
    w.openOn(device.path());
    QVERIFY(port(w)->isOpen());
    QCOMPARE(w.messagesFrom(0),
             QStringList({"Port open ok", "Line settings not applied: 7 data bits: "
                                              + QString::fromLocal8Bit(strerror(EINVAL))}));
    QCOMPARE(port(w)->dataBits(), Port::Data8);
    QCOMPARE(port(w)->parity(), Port::OddParity);
    QCOMPARE(device.attributes().c_cflag & (CSTOPB | PARODD), tcflag_t(CSTOPB | PARODD));
    // The choice stays for the next device, which may take it whole.
    QCOMPARE(shownLine(w), QStringList({"7", "Odd", "2", "None"}));
}

// The status bar shows what the next open asks for while the port is closed and what the
// line runs with while it is open, changing with the rate and the line settings.
void TestPortMenu::lineSettingsField()
{
    PtyDevice device;
    PortWindow w;
    auto *field = w.widget<QLabel>("lblLineSettings");
    QVERIFY(field->isVisible());
    QCOMPARE(field->text(), QStringLiteral("9600 8N1")); // a first start has a rate too
    w.type("cbBaud", QStringLiteral("57600"));
    QTest::keyClick(w.widget<QComboBox>("cbBaud"), Qt::Key_Return);
    QCOMPARE(field->text(), QStringLiteral("57600 8N1"));
    chooseLine(w, {"7", "Even", "2", "RTS/CTS"});
    QCOMPARE(field->text(), QStringLiteral("57600 7E2 RTS/CTS"));

    // The pseudo-terminal refuses 7 data bits and even parity: the line runs with the rest.
    openPort(*w.window, device.path());
    QVERIFY(port(w)->isOpen());
    QCOMPARE(field->text(), QStringLiteral("57600 8N2 RTS/CTS"));
    chooseLine(w, {"8", "Odd", "1", "XON/XOFF"});
    QCOMPARE(field->text(), QStringLiteral("57600 8O1 XON/XOFF"));
    // A rate being typed is not in force until it is confirmed.
    w.type("cbBaud", QStringLiteral("1152"));
    QCOMPARE(field->text(), QStringLiteral("57600 8O1 XON/XOFF"));
    QTest::keyClicks(w.widget<QComboBox>("cbBaud"), QStringLiteral("00"));
    QTest::keyClick(w.widget<QComboBox>("cbBaud"), Qt::Key_Return);
    QCOMPARE(field->text(), QStringLiteral("115200 8O1 XON/XOFF"));
    w.clickOpen();
    QCOMPARE(field->text(), QStringLiteral("115200 8O1 XON/XOFF"));
}

// A pseudo-terminal has no modem lines: asking for them gives a clear message, once per
// request, the menu and the store keep what the line has, and the indicators grey without
// reading again. A break holds the line a moment and says so.
void TestPortMenu::modemControl()
{
    PtyDevice device;
    PortWindow w;
    QAction *dtr = w.action("actionDtr");
    QAction *rts = w.action("actionRts");
    QAction *brk = w.action("actionBreak");
    QVERIFY(dtr->isChecked());
    QVERIFY(!brk->isEnabled());
    dtr->trigger();
    QVERIFY(!dtr->isChecked());
    QVERIFY(w.messagesFrom(0).isEmpty()); // closed: kept for the next open

    QSignalSpy errors(port(w), &Port::errorOccurred);
    w.openOn(device.path());
    const QStringList shown = w.messagesFrom(0);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0), QStringLiteral("Port open ok"));
    QVERIFY2(shown.at(1).startsWith("DTR not changed: "), qPrintable(shown.at(1)));

    auto *timer = w.window->findChild<QTimer *>(QStringLiteral("modemLinesTimer"));
    QVERIFY(timer);
    QTRY_VERIFY(!timer->isActive());
    for (const char *name : {"lblCts", "lblDsr", "lblDcd", "lblRi"}) {
        QVERIFY(!w.widget<QLabel>(name)->isEnabled());
    }
    const int errorsSoFar = errors.count();
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
    }
    QCOMPARE(errors.count(), errorsSoFar);
    QCOMPARE(w.messagesFrom(0), shown);

    rts->trigger();
    QVERIFY(w.lastMessage().startsWith("RTS not changed: "));
    QVERIFY(rts->isChecked());
    dtr->trigger();
    QVERIFY(w.lastMessage().startsWith("DTR not changed: "));
    QVERIFY(!dtr->isChecked());

    QVERIFY(brk->isEnabled());
    brk->trigger();
    QVERIFY(port(w)->isBreakEnabled());
    QTRY_VERIFY(!port(w)->isBreakEnabled());
    QTRY_COMPARE(w.lastMessage(), QStringLiteral("Break sent"));
    QVERIFY(port(w)->isOpen());
    QVERIFY(device.write("after\n"));

    w.window->close();
    QScopedPointer<QSettings> store(Settings::instance()->openStore(Detect));
    QCOMPARE(store->value("dtr").toString(), QStringLiteral("false"));
    QCOMPARE(store->value("rts").toString(), QStringLiteral("true"));
}

void TestPortMenu::lineEnding_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QByteArray>("endingBytes");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bare");

    QTest::newRow("none") << "actionTxEolNone" << QByteArray() << "AT" << QByteArray("AT");
    QTest::newRow("CR") << "actionTxEolCr" << QByteArray("\r") << "AT" << QByteArray("AT");
    QTest::newRow("LF") << "actionTxEolLf" << QByteArray("\n") << "AT" << QByteArray("AT");
    QTest::newRow("CR LF") << "actionTxEolCrLf" << QByteArray("\r\n") << "AT"
                           << QByteArray("AT");
    QTest::newRow("after the escapes") << "actionTxEolCrLf" << QByteArray("\r\n") << "a\\n$41$"
                                       << QByteArray("a\nA");
    // Enter on an empty line wakes a prompt with the ending alone; with none it sends nothing.
    QTest::newRow("empty, none") << "actionTxEolNone" << QByteArray() << "" << QByteArray();
    QTest::newRow("empty, CR") << "actionTxEolCr" << QByteArray("\r") << "" << QByteArray();
    QTest::newRow("empty, CR LF") << "actionTxEolCrLf" << QByteArray("\r\n") << ""
                                  << QByteArray();
}

// The ending goes after what was typed, on the wire only; macros go as they are.
void TestPortMenu::lineEnding()
{
    QFETCH(QString, ending);
    QFETCH(QByteArray, endingBytes);
    QFETCH(QString, typed);
    QFETCH(QByteArray, bare);

    PtyDevice device;
    PortWindow w;
    w.openOn(device.path());
    w.action(qPrintable(ending))->trigger();
    QVERIFY(w.action(qPrintable(ending))->isChecked());
    const int shown = w.paragraphs().size();
    w.send(typed);
    const bool sent = !bare.isEmpty() || !endingBytes.isEmpty();
    QCOMPARE(w.messagesFrom(shown), sent ? QStringList{"Send: " + typed} : QStringList());

    QVERIFY(QMetaObject::invokeMethod(w.window.data(), "sendMacro", Q_ARG(QString, typed)));
    // A last macro marks the end, so that nothing the line should not send can still come.
    QVERIFY(QMetaObject::invokeMethod(w.window.data(), "sendMacro", Q_ARG(QString, "end")));
    const QByteArray wire = bare + endingBytes + bare + "end";
    QCOMPARE(device.readAtLeast(wire.size()), wire);
    QCOMPARE(device.readAvailable(), QByteArray());
    // An empty line joins no history.
    QCOMPARE(w.widget<QComboBox>("cbSend")->count(), typed.isEmpty() ? 0 : 1);
}

// Every new choice comes back after a restart.
void TestPortMenu::persistence()
{
    {
        PortWindow w;
        chooseLine(w, {"6", "Space", "2", "XON/XOFF"});
        for (const char *name : {"actionDtr", "actionRts", "actionReconnect", "actionTxEolCrLf"}) {
            w.action(name)->trigger();
        }
    }
    PortWindow w;
    QVERIFY(!w.action("actionDtr")->isChecked());
    QVERIFY(!w.action("actionRts")->isChecked());
    QVERIFY(!w.action("actionReconnect")->isChecked());
    QVERIFY(w.action("actionTxEolCrLf")->isChecked());
    QVERIFY(!w.action("actionTxEolNone")->isChecked());
    QCOMPARE(shownLine(w), QStringList({"6", "Space", "2", "XON/XOFF"}));
}

void TestPortMenu::damagedStore_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("data bits out of range") << "databits" << QVariant(9);
    QTest::newRow("data bits not a number") << "databits" << QVariant("eight");
    QTest::newRow("unknown parity") << "parity" << QVariant("sometimes");
    QTest::newRow("unknown stop bits") << "stopbits" << QVariant("3");
    QTest::newRow("stop bits this system lacks") << "stopbits" << QVariant("1.5");
    QTest::newRow("unknown flow control") << "flowcontrol" << QVariant("");
    QTest::newRow("unknown line ending") << "txeol" << QVariant("tab");
    QTest::newRow("DTR empty") << "dtr" << QVariant("");
    QTest::newRow("RTS a list") << "rts" << QVariant(QStringList{"a", "b"});
    QTest::newRow("reconnect empty") << "reconnect" << QVariant("");
}

// A value that is not understood reads as the default.
void TestPortMenu::damagedStore()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);

    {
        QSettings ini(QStringLiteral("tarnwick.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("location"), 1);
        ini.setValue(key, value);
    }
    PortWindow w;
    QCOMPARE(shownLine(w), QStringList({"8", "None", "1", "None"}));
    QVERIFY(w.action("actionTxEolNone")->isChecked());
    for (const char *name : {"actionDtr", "actionRts", "actionReconnect"}) {
        QVERIFY2(w.action(name)->isChecked(), name);
    }
}

// The device goes away with its link and comes back under a new pseudo-terminal, three times
// in a row: the port opens again without a click each time, the first time after the path
// was briefly something that is no port, and reads what the device says.
void TestPortMenu::reconnect()
{
    Board board;
    const QString &link = board.link;
    PortWindow w;
    QVERIFY(w.action("actionReconnect")->isChecked());
    w.openOn(link);
    QVERIFY(port(w)->isOpen());

    for (int round = 1; round <= 3; ++round) {
        const int shown = w.paragraphs().size();
        board.unplug();
        QTRY_VERIFY(!port(w)->isOpen());
        QTRY_COMPARE(w.lastMessage(), QStringLiteral("Waiting for %1…").arg(link));
        QCOMPARE(w.messagesFrom(shown),
                 QStringList({disconnectedMessage(), "Port closed",
                              QStringLiteral("Waiting for %1…").arg(link)}));
        QCOMPARE(w.action("actionOpenPort")->text(), QStringLiteral("Open"));

        if (round == 1) {
            QFile file(link);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a port");
            file.close();
            QTRY_VERIFY(w.lastMessage().startsWith(
                QStringLiteral("Still waiting for %1: ").arg(link)));
            QVERIFY(!port(w)->isOpen());
            QVERIFY(QFile::remove(link));
        }

        board.plug();
        QTRY_VERIFY(port(w)->isOpen());
        QCOMPARE(w.lastMessage(), QStringLiteral("Port open ok"));
        QCOMPARE(w.action("actionOpenPort")->text(), QStringLiteral("Close"));
        const QByteArray line = "round " + QByteArray::number(round) + '\n';
        QVERIFY(board.device->write(line));
        QTRY_COMPARE(w.lastMessage(), QString::fromLatin1(line.toHex()));
        w.send(QStringLiteral("hi"));
        QCOMPARE(board.device->readAtLeast(2), QByteArray("hi"));
    }
}

// A click while waiting ends the wait; with reconnecting off nothing waits at all.
void TestPortMenu::reconnectCancelled()
{
    Board board;
    const QString &link = board.link;
    PortWindow w;
    w.openOn(link);
    board.unplug();
    QTRY_COMPARE(w.lastMessage(), QStringLiteral("Waiting for %1…").arg(link));

    w.clickOpen();
    QCOMPARE(w.lastMessage(), QStringLiteral("Stopped waiting for %1").arg(link));
    auto *timer = w.window->findChild<QTimer *>(QStringLiteral("reconnectTimer"));
    QVERIFY(timer && !timer->isActive());
    board.plug();
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
    }
    QVERIFY(!port(w)->isOpen());

    w.clickOpen();
    QVERIFY(port(w)->isOpen());
    w.action("actionReconnect")->trigger();
    board.device->closeMaster();
    QTRY_VERIFY(!port(w)->isOpen());
    QCOMPARE(w.lastMessage(), QStringLiteral("Port closed"));
    QVERIFY(!timer->isActive());
}

void TestPortMenu::notThereYet_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("waited for") << true;
    QTest::newRow("not waited for") << false;
}

// A click on a path that does not exist yet says why it failed and, with reconnecting on,
// waits for the device as for one that went away.
void TestPortMenu::notThereYet()
{
    QFETCH(bool, reconnect);

    Board board;
    board.unplug();
    PortWindow w;
    if (!reconnect) {
        w.action("actionReconnect")->trigger();
    }
    w.openOn(board.link);
    QVERIFY(!port(w)->isOpen());
    QStringList said{"Port open fail", QString::fromLocal8Bit(strerror(ENOENT))};
    if (reconnect) {
        said << QStringLiteral("Waiting for %1…").arg(board.link);
    }
    QCOMPARE(w.messagesFrom(0), said);
    auto *timer = w.window->findChild<QTimer *>(QStringLiteral("reconnectTimer"));
    QCOMPARE(timer->isActive(), reconnect);

    board.plug();
    if (!reconnect) {
        w.clickOpen();
    }
    QTRY_VERIFY(port(w)->isOpen());
    QCOMPARE(w.lastMessage(), QStringLiteral("Port open ok"));
    QVERIFY(board.device->write("up\n"));
    QTRY_COMPARE(w.lastMessage(), QStringLiteral("75700a"));
}

QTEST_MAIN(TestPortMenu)
#include "tst_portmenu.moc"
