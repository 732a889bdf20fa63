/*
 * Checks how a run of failed sends is boiled down to log lines. The first failure of a run is told
 * by its reason, its repeats are only counted, and the count comes out when the run ends, when
 * another reason turns up or when the period is over. lines() replays a row's events on a fresh
 * object and collects what failed() and end() return.
 */
#include "sendfailures.h"

#include <QtTest>

class TestSendFailures : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
};

void TestSendFailures::lines_data()
{
    QTest::addColumn<qint64>("period");
    QTest::addColumn<QStringList>("events"); // a failure's reason, or "|" for the end of a run
    QTest::addColumn<QStringList>("shown");

    const qint64 never = 3600 * 1000;
    QTest::newRow("one failure") << never << QStringList{"gone", "|"} << QStringList{"gone"};
    QTest::newRow("a run, then its sum")
        << never << QStringList{"gone", "gone", "gone", "|"}
        << QStringList{"gone", "2 more repeated sends failed\n"};
    // The second end finds nothing counted and stays silent.
    QTest::newRow("one more") << never << QStringList{"gone", "gone", "|", "|"}
                              << QStringList{"gone", "1 more repeated send failed\n"};
    QTest::newRow("a new run is told again")
        << never << QStringList{"gone", "gone", "|", "gone", "|"}
        << QStringList{"gone", "1 more repeated send failed\n", "gone"};
    // The first "busy" gives two lines at once: the sum of the old run, then its own reason.
    QTest::newRow("another reason ends the run")
        << never << QStringList{"gone", "gone", "busy", "busy", "|"}
        << QStringList{"gone", "1 more repeated send failed\n", "busy",
                       "1 more repeated send failed\n"};
    // A period of 0 is over at each repeat, so each is told singly and the end has nothing left.
    QTest::newRow("sums while the run goes on")
        << qint64(0) << QStringList{"gone", "gone", "gone", "|"}
        << QStringList{"gone", "1 more repeated send failed\n", "1 more repeated send failed\n"};
    QTest::newRow("nothing to end") << never << QStringList{"|"} << QStringList();
}

void TestSendFailures::lines()
{
    QFETCH(qint64, period);
    QFETCH(QStringList, events);
    QFETCH(QStringList, shown);

    SendFailures failures(period);
    QStringList lines;
    for (const QString &event : events) {
        if (event == QLatin1String("|")) {
            const QString sum = failures.end();
            if (!sum.isEmpty()) {
                lines << sum;
            }
        } else {
            lines << failures.failed(event);
        }
    }
    QCOMPARE(lines, shown);
}

QTEST_GUILESS_MAIN(TestSendFailures)
#include "tst_sendfailures.moc"
