#include "modemlines.h"

#include <QLabel>
#include <QTimer>
#include <QtTest>

// The modem-line marks, fed by a stand-in for the driver: a pseudo-terminal has no lines.
class TestModemLines : public QObject
{
    Q_OBJECT

private slots:
    void shown_data();
    void shown();
    void driverCannotTell();
    void stormOfChanges();
};

namespace {

struct Marks
{
    explicit Marks(ModemLines &lines)
    {
        for (const char *name : {"lblCts", "lblDsr", "lblDcd", "lblRi"}) {
            labels << lines.findChild<QLabel *>(QLatin1String(name));
        }
    }

    // "on", "off" or "grey" for each mark, in the order of the status bar.
    QStringList states() const
    {
        QStringList shown;
        for (const QLabel *label : labels) {
            shown << (!label->isEnabled() ? "grey" : label->property("on").toBool() ? "on" : "off");
        }
        return shown;
    }

    QList<QLabel *> labels;
};

} // namespace

void TestModemLines::shown_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<QStringList>("states");

    QTest::newRow("none") << 0 << QStringList{"off", "off", "off", "off"};
    QTest::newRow("CTS") << int(Port::ClearToSend)
                         << QStringList{"on", "off", "off", "off"};
    QTest::newRow("DSR and DCD")
        << int(Port::DataSetReady | Port::CarrierDetect)
        << QStringList{"off", "on", "on", "off"};
    QTest::newRow("RI") << int(Port::RingIndicator) << QStringList{"off", "off", "off", "on"};
    QTest::newRow("all") << int(Port::ClearToSend | Port::DataSetReady
                                | Port::CarrierDetect
                                | Port::RingIndicator)
                         << QStringList{"on", "on", "on", "on"};
}

// Greyed until the port opens, the lines as read while open, greyed again after closing.
void TestModemLines::shown()
{
    QFETCH(int, lines);
    QFETCH(QStringList, states);

    ModemLines modemLines;
    const Marks marks(modemLines);
    QCOMPARE(marks.states(), QStringList({"grey", "grey", "grey", "grey"}));
    int reads = 0;
    Port::ModemLineSet current(lines);
    modemLines.setReader([&](Port::ModemLineSet &read) {
        ++reads;
        read = current;
        return true;
    });
    modemLines.start();
    QCOMPARE(marks.states(), states);

    // A line that changes shows at a later look.
    current = Port::ModemLineSet(lines ^ Port::ClearToSend);
    QTRY_COMPARE(marks.states().first(), states.first() == "on" ? "off" : "on");
    QVERIFY(reads >= 2);

    modemLines.stop();
    QCOMPARE(marks.states(), QStringList({"grey", "grey", "grey", "grey"}));
    const int readsWhenClosed = reads;
    auto *timer = modemLines.findChild<QTimer *>(QStringLiteral("modemLinesTimer"));
    QVERIFY(timer && !timer->isActive());
    QCOMPARE(reads, readsWhenClosed);
}

// After the first failed read the marks grey and nothing reads again until the next open.
void TestModemLines::driverCannotTell()
{
    ModemLines modemLines;
    const Marks marks(modemLines);
    int reads = 0;
    modemLines.setReader([&](Port::ModemLineSet &) {
        ++reads;
        return false;
    });
    modemLines.start();
    QCOMPARE(reads, 1);
    QCOMPARE(marks.states(), QStringList({"grey", "grey", "grey", "grey"}));
    auto *timer = modemLines.findChild<QTimer *>(QStringLiteral("modemLinesTimer"));
    QVERIFY(timer && !timer->isActive());

    modemLines.start();
    QCOMPARE(reads, 2);
}

// A server may report thousands of changes at once: the first shows at once, the rest as
// one update with the last state, not a read and a restyle each.
void TestModemLines::stormOfChanges()
{
    ModemLines modemLines;
    const Marks marks(modemLines);
    int reads = 0;
    Port::ModemLineSet current;
    modemLines.setReader([&](Port::ModemLineSet &read) {
        ++reads;
        read = current;
        return true;
    });
    modemLines.start(false);
    QCOMPARE(reads, 1);
    auto *settle = modemLines.findChild<QTimer *>(QStringLiteral("modemLinesSettleTimer"));
    QVERIFY(settle);
    QTRY_VERIFY(!settle->isActive());

    current = Port::ClearToSend;
    modemLines.refresh();
    QCOMPARE(reads, 2);
    QCOMPARE(marks.states(), QStringList({"on", "off", "off", "off"}));
    for (int i = 0; i < 1000; ++i) {
        current = Port::ModemLineSet(i % 2 ? Port::DataSetReady : Port::RingIndicator);
        modemLines.refresh();
    }
    QCOMPARE(reads, 2);
    QTRY_COMPARE(marks.states(), QStringList({"off", "on", "off", "off"}));
    QCOMPARE(reads, 3);

    // Closed meanwhile, nothing is read late.
    modemLines.refresh();
    modemLines.refresh();
    modemLines.stop();
    QVERIFY(!settle->isActive());
    QCOMPARE(marks.states(), QStringList({"grey", "grey", "grey", "grey"}));
}

QTEST_MAIN(TestModemLines)
#include "tst_modemlines.moc"
