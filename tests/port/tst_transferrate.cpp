/*
 * Hands a rate meter a series of reports, each a time and a running total of bytes, then asks for
 * its rate and its stalled flag at a chosen moment. Times are passed in as numbers, so no row
 * waits for a clock. Each row starts at time 0 with a span of 3000 ms for the rate and 2000 ms
 * without progress for a stall.
 */
#include "transferrate.h"

#include <QPoint>
#include <QtTest>

// The rate shown while a file is sent: over the last seconds, and "stalled" when nothing
// moved for a while.
class TestTransferRate : public QObject
{
    Q_OBJECT

private slots:
    void rate_data();
    void rate();
};

void TestTransferRate::rate_data()
{
    // Each point is a report: x the time in ms since the start, y the bytes done by then.
    QTest::addColumn<QList<QPoint>>("reports");
    QTest::addColumn<int>("now");
    QTest::addColumn<qint64>("bytesPerSecond");
    QTest::addColumn<bool>("stalled");

    QTest::newRow("nothing reported yet") << QList<QPoint>{} << 0 << qint64(0) << false;
    QTest::newRow("steady") << QList<QPoint>{{1000, 1000}, {2000, 2000}, {3000, 3000}} << 3000
                            << qint64(1000) << false;
    // At 4000 the span reaches back to 1000, where 100000 bytes were done: the 300 bytes since
    // then over 3 s give 100.
    QTest::newRow("a fast start does not lift a slow present")
        << QList<QPoint>{{1000, 100000}, {2000, 100100}, {3000, 100200}, {4000, 100300}}
        << 4000 << qint64(100) << false;
    QTest::newRow("falls while nothing is reported")
        << QList<QPoint>{{1000, 6000}} << 2000 << qint64(3000) << false;
    QTest::newRow("just short of stalled") << QList<QPoint>{{1000, 5000}} << 2999
                                           << qint64(1667) << false;
    // 5000 bytes in 3000 ms are 1666.67 a second, and the fraction is cut off, not rounded.
    QTest::newRow("stalled after two seconds") << QList<QPoint>{{1000, 5000}} << 3000
                                               << qint64(1666) << true;
    QTest::newRow("nothing moved over the whole span") << QList<QPoint>{{1000, 5000}} << 5000
                                                       << qint64(0) << true;
    // The total last grew at 500, so at 2500 the two seconds are full despite the later reports.
    QTest::newRow("reports without progress are no progress")
        << QList<QPoint>{{500, 10}, {1000, 10}, {2400, 10}} << 2500 << qint64(4) << true;
    // The span starts at 100, before the first report, so all 20 bytes count: 20 in 3 s, cut to 6.
    QTest::newRow("moving again") << QList<QPoint>{{500, 10}, {3000, 10}, {3100, 20}} << 3100
                                  << qint64(6) << false;
}

void TestTransferRate::rate()
{
    QFETCH(QList<QPoint>, reports);
    QFETCH(int, now);
    QFETCH(qint64, bytesPerSecond);
    QFETCH(bool, stalled);

    TransferRate rate(3000, 2000);
    rate.restart(0);
    for (const QPoint &report : reports) {
        rate.record(report.x(), report.y());
    }
    QCOMPARE(rate.bytesPerSecond(now), bytesPerSecond);
    QCOMPARE(rate.stalled(now), stalled);
}

QTEST_GUILESS_MAIN(TestTransferRate)
#include "tst_transferrate.moc"
