#include "macrosources.h"
#include "macrostore.h"
#include "macrosviewmodel.h"
#include "mainwindow.h"
#include "settings.h"

#include "portwindow.h"
#include "ptydevice.h"
#include "testenv.h"

#include <QPushButton>
#include <QSignalMapper>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

// Repeating macros when their sends cannot go out: on a port the user closed, and on a
// device that went away.
class TestMacroRepeat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void vanishedDevicePausesRepeats_data();
    void vanishedDevicePausesRepeats();
    void closedPortCountsFailures_data();
    void closedPortCountsFailures();

private:
    QScopedPointer<TestEnvironment> env;
};

namespace {

// Macros in the store, as a previous run left them; the window restores them at its start.
void storeMacros(const QList<QPair<QString, int>> &dataAndIntervals)
{
    QList<Macro_t> macros;
    for (const auto &entry : dataAndIntervals) {
        Macro_t macro;
        macro.name = entry.first;
        macro.data = entry.first;
        macro.interval = entry.second;
        macros << macro;
    }
    QScopedPointer<QSettings> store(Settings::instance()->openStore(Detect));
    writeMacros(store.data(), macros);
}

MacrosViewModel *model(const PortWindow &w)
{
    return qobject_cast<MacrosViewModel *>(w.widget<QTableView>("tvMacros")->model());
}

MacroSources *sources(const PortWindow &w)
{
    return w.window->findChild<MacroSources *>();
}

// Makes the row current and clicks the repeat button, as the user switches repeat.
void clickRepeat(const PortWindow &w, int row)
{
    clickRow(w.widget<QTableView>("tvMacros"), row);
    click(w.widget<QPushButton>("pbRepeat"));
}

bool headerShows(const PortWindow &w, int row, const char *pixmap)
{
    const auto image = [](const QPixmap &p) {
        return p.toImage().convertToFormat(QImage::Format_ARGB32);
    };
    return image(model(w)->headerData(row, Qt::Vertical, Qt::DecorationRole).value<QPixmap>())
        == image(QPixmap(QString::fromLatin1(pixmap)));
}

// The repeat state as the user sees it: the button of the current macro and each row header.
void verifyShownRepeat(const PortWindow &w, bool on)
{
    auto *button = w.widget<QPushButton>("pbRepeat");
    QCOMPARE(button->isChecked(), on);
    const char *icon = on ? "://icons/img/stopmacro.png" : "://icons/img/play.png";
    QCOMPARE(button->icon().pixmap(16).toImage(),
             QIcon(QString::fromLatin1(icon)).pixmap(16).toImage());
    for (int row : {0, 1}) {
        QVERIFY(headerShows(w, row, on ? ":/icons/img/macroactive.png"
                                       : ":/icons/img/macropassive.png"));
    }
}

} // namespace

void TestMacroRepeat::initTestCase()
{
    env.reset(new TestEnvironment);
}

void TestMacroRepeat::init()
{
    env->reset();
}

void TestMacroRepeat::vanishedDevicePausesRepeats_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("waiting for the device") << true;
    QTest::newRow("not waiting") << false;
}

// Two macros repeat every millisecond when the device goes away: they pause at once, the view
// says so once, and they go on when the port opens again by itself.
void TestMacroRepeat::vanishedDevicePausesRepeats()
{
    QFETCH(bool, reconnect);

    storeMacros({{"t", 1}, {"o", 1}});
    Board board;
    PortWindow w;
    if (!reconnect) {
        w.action("actionReconnect")->trigger();
    }
    auto *timerMapper = w.window->findChild<QSignalMapper *>(QStringLiteral("timerMapper"));
    QVERIFY(timerMapper);
    w.openOn(board.link);
    QVERIFY(w.window->serialPort().isOpen());
    clickRepeat(w, 0);
    clickRepeat(w, 1);
    verifyShownRepeat(w, true);
    board.device->readUntil("o", 3);
    const int shown = w.paragraphs().size();

    board.unplug();
    QTRY_VERIFY(!w.window->serialPort().isOpen());
    QCOMPARE(sources(w)->repeating(), 0);
    verifyShownRepeat(w, false);
    QVERIFY(!model(w)->macros.at(0).active && !model(w)->macros.at(1).active);
    QStringList expected = {disconnectedMessage(), "Port closed"};
    if (reconnect) {
        expected << QStringLiteral("Waiting for %1…").arg(board.link)
                 << "Paused 2 repeating macros until the port is back";
    } else {
        expected << "Stopped 2 repeating macros";
    }
    const QStringList said = w.messagesFrom(shown);
    QVERIFY(said.size() >= expected.size());
    QCOMPARE(said.mid(said.size() - expected.size()), expected);

    // The timers would have fired a hundred times by now: nothing more is said.
    QSignalSpy ticks(timerMapper, &QSignalMapper::mappedInt);
    QTest::qWait(100);
    QCOMPARE(ticks.count(), 0);
    QCOMPARE(w.messagesFrom(shown), said);

    board.plug();
    if (reconnect) {
        QTRY_VERIFY(w.window->serialPort().isOpen());
        QCOMPARE(w.messagesFrom(shown).mid(said.size(), 2),
                 QStringList({"Port open ok", "Resumed 2 repeating macros"}));
        verifyShownRepeat(w, true);
        QCOMPARE(sources(w)->repeating(), 2);
        const QByteArray sent = board.device->readUntil("o", 3);
        QVERIFY2(sent.contains('t'), sent);
    } else {
        // Opened by a click, the port sends nothing until repeat is switched on again.
        w.clickOpen();
        QVERIFY(w.window->serialPort().isOpen());
        QCOMPARE(sources(w)->repeating(), 0);
        QVERIFY(!timerMapper->mapping(0) && !timerMapper->mapping(1));
        verifyShownRepeat(w, false);
        QCOMPARE(w.lastMessage(), QStringLiteral("Port open ok"));
    }
}

void TestMacroRepeat::closedPortCountsFailures_data()
{
    QTest::addColumn<bool>("reopen");
    QTest::newRow("repeat switched off") << false;
    QTest::newRow("port opened again") << true;
}

// A macro repeating on a port the user closed: its failure is told once, and how often it
// failed after that when the failures end.
void TestMacroRepeat::closedPortCountsFailures()
{
    QFETCH(bool, reopen);

    storeMacros({{"t", 1}});
    PtyDevice device;
    PortWindow w;
    w.openOn(device.path());
    clickRepeat(w, 0);
    device.readUntil("t", 3);

    w.clickOpen();
    QVERIFY(!w.window->serialPort().isOpen());
    const int shown = w.paragraphs().size();
    QSignalSpy ticks(w.window->findChild<QSignalMapper *>(QStringLiteral("timerMapper")),
                     &QSignalMapper::mappedInt);
    QTRY_VERIFY(ticks.count() >= 20);
    QCOMPARE(w.messagesFrom(shown), QStringList({"Port not open"}));

    if (reopen) {
        w.clickOpen();
        QVERIFY(w.window->serialPort().isOpen());
    } else {
        click(w.widget<QPushButton>("pbRepeat"));
        QCOMPARE(sources(w)->repeating(), 0);
    }
    const QStringList said = w.messagesFrom(shown);
    QVERIFY(said.size() >= 2);
    QCOMPARE(said.at(1), QStringLiteral("%1 more repeated sends failed").arg(ticks.count() - 1));
    if (reopen) {
        QCOMPARE(said.at(2), QStringLiteral("Port open ok"));
        QTRY_VERIFY(w.lastMessage() == QStringLiteral("Send: t"));
        QVERIFY(device.readUntil("t", 3).endsWith('t'));
    } else {
        QCOMPARE(said.size(), 2);
    }
}

QTEST_MAIN(TestMacroRepeat)
#include "tst_macrorepeat.moc"
