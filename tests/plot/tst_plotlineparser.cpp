/*
 * Feeds raw bytes to a PlotLineParser and compares what comes out, as text, with what is expected.
 * A table gives the reads to feed in, the series names and rows to get back, and whether series
 * had to be dropped; each table row gets a fresh parser, so none sees another's series. The split
 * into reads matters, because a line may end in a later read than it began in. A separate test
 * keeps one parser through skipping, restarting and clearing to show which state outlives which
 * call.
 */
#include "plotdata.h"
#include "plotlineparser.h"

#include <QtTest>

#include <cmath>

// Received bytes read as lines of numbers: what becomes a series, a name and a value, and
// the bad input a board or a noisy line can send.
class TestPlotLineParser : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void tailOfAnEarlierLine();
};

namespace {

// A row as text: the values in series order, empty where a series has none, "nan" where the
// line gave one that is no number.
QString rowText(const PlotLineParser::Row &row)
{
    QStringList values;
    for (double value : row) {
        // The finite test comes first, so an absent value has to be non-finite to come out empty.
        // Once four series exist, a line with 5 and 6 gives "5,6,,", while 1,nan,3 gives
        // "1,nan,3".
        values << (std::isfinite(value)       ? QString::number(value, 'g',
                                                                QLocale::FloatingPointShortest)
                       : PlotData::isAbsent(value) ? QString()
                                                   : QStringLiteral("nan"));
    }
    return values.join(QLatin1Char(','));
}

QStringList names(const PlotLineParser &parser)
{
    QStringList all;
    for (int i = 0; i < parser.seriesCount(); ++i) {
        all << parser.seriesName(i);
    }
    return all;
}

QStringList positional(int count)
{
    QStringList all;
    for (int i = 1; i <= count; ++i) {
        all << QStringLiteral("series %1").arg(i);
    }
    return all;
}

// A string literal with the zero bytes in it.
template<int size>
QByteArray literal(const char (&text)[size])
{
    // The array size counts the closing zero, hence the - 1. Passing the length keeps zero bytes
    // inside the text, where QByteArray(text) would stop at the first.
    return QByteArray(text, size - 1);
}

QByteArray numbers(int count, char separator)
{
    QByteArray line;
    for (int i = 1; i <= count; ++i) {
        line += QByteArray::number(i) + (i < count ? QByteArray(1, separator) : "\n");
    }
    return line;
}

} // namespace

void TestPlotLineParser::lines_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("overflowed");

    const QStringList sixteen = positional(16);
    QStringList firstSixteen;
    for (int i = 1; i <= 16; ++i) {
        firstSixteen << QString::number(i);
    }
    const QString sixteenValues = firstSixteen.join(QLatin1Char(','));

    QTest::addRow("commas, spaces and tabs, CR LF")
        << QByteArrayList{"1,2 3\t4\r\n", "5  6\n"} << positional(4)
        << QStringList{"1,2,3,4", "5,6,,"} << false;
    QTest::addRow("a line across reads")
        << QByteArrayList{"2", "3.5,", "1\n"} << positional(2) << QStringList{"23.5,1"} << false;
    QTest::addRow("decimal forms")
        << QByteArrayList{"+1 -2 .5 1. 1e3 1E-2 007\n"} << positional(7)
        << QStringList{"1,-2,0.5,1,1000,0.01,7"} << false;
    QTest::addRow("named fields; a colon or an equals sign")
        << QByteArrayList{"temp:23.5 hum=40\nhum:41\n"} << QStringList{"temp", "hum"}
        << QStringList{"23.5,40", ",41"} << false;
    QTest::addRow("named and positional together")
        << QByteArrayList{"1 a:2 3\n"} << QStringList{"series 1", "a", "series 2"}
        << QStringList{"1,2,3"} << false;
    QTest::addRow("a line of names names the positions")
        << QByteArrayList{"temp,hum:\n1,2\n"} << QStringList{"temp", "hum"}
        << QStringList{"1,2"} << false;
    QTest::addRow("a later line of names renames")
        << QByteArrayList{"1 2\nx\n3 4\n"} << QStringList{"x", "series 2"}
        << QStringList{"1,2", "3,4"} << false;
    QTest::addRow("words and units are skipped, and take no position")
        << QByteArrayList{"T 21.5 C, fan 1200 rpm, v2.1 23C 12:00:01 status:ok\n"}
        << positional(2) << QStringList{"21.5,1200"} << false;
    QTest::addRow("empty fields take no position")
        << QByteArrayList{"1,,3\n"} << positional(2) << QStringList{"1,3"} << false;
    QTest::addRow("an empty line and a line of separators add nothing")
        << QByteArrayList{"\n , \t\n\r\n"} << QStringList() << QStringList() << false;
    QTest::addRow("nan") << QByteArrayList{"1,nan,3\n"} << positional(3)
                         << QStringList{"1,nan,3"} << false;
    // NaN before a colon is a name, not a value, and adds a fourth series; the second row leaves
    // the first three empty.
    QTest::addRow("inf and -inf") << QByteArrayList{"inf -inf 2\nNaN:1\n"}
                                  << (positional(3) << "NaN")
                                  << QStringList{"nan,nan,2", ",,,1"} << false;
    QTest::addRow("1e999") << QByteArrayList{"1e999,-1e999,1e-999\n"} << positional(3)
                           << QStringList{"nan,nan,0"} << false;
    // Hex is no number here and takes no position, so 5 is series 1, and x, left without a value,
    // makes no series.
    QTest::addRow("0x10") << QByteArrayList{"0x10,5 x:0x10\n"} << positional(1)
                          << QStringList{"5"} << false;
    QTest::addRow("1,5 in a comma-separated line")
        << QByteArrayList{"1,5\n"} << positional(2) << QStringList{"1,5"} << false;
    QTest::addRow("the same name twice: the last value counts")
        << QByteArrayList{"a:1 a:2 b:3\n"} << QStringList{"a", "b"} << QStringList{"2,3"}
        << false;
    // q:1 comes when all sixteen places are taken, so its line yields no value and no second row.
    QTest::addRow("17 series: the 17th is dropped")
        << QByteArrayList{numbers(17, ','), "q:1\n"} << sixteen
        << QStringList{sixteenValues} << true;
    QTest::addRow("10,000 fields")
        << QByteArrayList{numbers(10000, ' ')} << sixteen << QStringList{sixteenValues} << true;
    // The 1 in the second read still belongs to the overlong line and goes with it. The flag stays
    // false because it tells of dropped series, not of dropped lines.
    QTest::addRow("a 1 MB line without a line feed")
        << QByteArrayList{QByteArray(1 << 20, '7'), "1", "\n2\n"} << positional(1)
        << QStringList{"2"} << false;
    // The length adds up over reads: 40,000 and 40,000 make one line of 80,000 bytes, dropped
    // whole up to its line feed.
    QTest::addRow("a 1 MB line in pieces")
        << QByteArrayList{QByteArray(40000, '7'), QByteArray(40000, '7'), "\n2\n"}
        << positional(1) << QStringList{"2"} << false;
    // Both names are cut to the same text, so they are one series and the later value, 2, stays.
    QTest::addRow("a name of 10,000 characters is cut")
        << QByteArrayList{QByteArray(10000, 'n') + ":1 " + QByteArray(9000, 'n') + ":2\n"}
        << QStringList{QString(PlotLineParser::maxNameBytes, QLatin1Char('n'))}
        << QStringList{"2"} << false;
    QTest::addRow("a log line is no line of names")
        << QByteArrayList{"boot: reg 0x10 23C ok\n5,6\n"} << positional(2)
        << QStringList{"5,6"} << false;
    QTest::addRow("a line of names with one field that is no name")
        << QByteArrayList{"temp,hum(%),status:ok\ntemp hum 12:00:01\n1,2\n"} << positional(2)
        << QStringList{"1,2"} << false;
    QTest::addRow("names of letters beyond ASCII, digits, _ . and -")
        << QByteArrayList{"Größe t_1 v.2 a-b\n1,2,3,4\n"}
        << QStringList{"Größe", "t_1", "v.2", "a-b"} << QStringList{"1,2,3,4"} << false;
    // With its zero byte dropped the middle field is empty and takes no position, so hum names the
    // second.
    QTest::addRow("a zero byte in a line of names")
        << QByteArrayList{literal("time,\0,hum\n1,2\n")}
        << QStringList{"time", "hum"} << QStringList{"1,2"} << false;
    // The bytes c2 85 are U+0085, a control character in UTF-8. The last name has nothing left
    // once its control characters go, so its value 4 is dropped too.
    QTest::addRow("control characters in names are dropped")
        << QByteArrayList{literal("te\x01mp:1 \x1b[0mx:2 a\xc2\x85\x7f\x00:3 \x02\x03:4\n")}
        << QStringList{"temp", "[0mx", "a"} << QStringList{"1,2,3"} << false;
    // Dropping the zero byte before decoding would join c2 and 85 into U+0085. Decoded first, the
    // two stray bytes become a replacement character each.
    QTest::addRow("no control character made of the bytes around a dropped one")
        << QByteArrayList{literal("a\xc2\x00\x85:1\n")}
        << QStringList{QStringLiteral("a\ufffd\ufffd")} << QStringList{"1"} << false;
    // 63 letters and the two bytes of ö make 65; a cut between those two would leave half a
    // character, so ö goes whole.
    QTest::addRow("a name cut where a character begins")
        << QByteArrayList{QByteArray(63, 'n') + "\xc3\xb6:1\n"}
        << QStringList{QString(63, QLatin1Char('n'))} << QStringList{"1"} << false;
    QTest::addRow("binary noise")
        << QByteArrayList{literal("\x00\xff\x01,\x80 3 \xfe\x1b[0m \r\r\n")}
        << positional(1) << QStringList{"3"} << false;
}

void TestPlotLineParser::lines()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QStringList, names);
    QFETCH(QStringList, rows);
    QFETCH(bool, overflowed);

    PlotLineParser parser;
    QVector<PlotLineParser::Row> got;
    for (const QByteArray &read : reads) {
        parser.feed(read, &got);
    }
    QStringList texts;
    for (const PlotLineParser::Row &row : got) {
        texts << rowText(row);
    }
    // The fetched variable hides the helper function of the same name; the :: reaches it.
    QCOMPARE(::names(parser), names);
    QCOMPARE(texts, rows);
    QCOMPARE(parser.overflowed(), overflowed);
}

// Switched on in the middle of a line, the parser waits for its end; a port opened again
// starts afresh, and clearing forgets the series and the names a line of names gave.
void TestPlotLineParser::tailOfAnEarlierLine()
{
    PlotLineParser parser;
    QVector<PlotLineParser::Row> rows;
    parser.feed("a b\n", &rows);
    parser.skipToNextLine();
    // 5,6 is taken for the end of a line begun earlier and dropped; 7,8 is a row, and 9 waits for
    // its line feed.
    parser.feed("5,6\n7,8\n9", &rows);
    // Drops the waiting 9; without this the next read would complete it to 910.
    parser.startLine();
    parser.feed("10\n", &rows);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rowText(rows.at(0)), QStringLiteral("7,8"));
    QCOMPARE(rowText(rows.at(1)), QStringLiteral("10,"));
    QCOMPARE(names(parser), (QStringList{"a", "b"}));

    parser.clearSeries();
    QCOMPARE(parser.seriesCount(), 0);
    parser.feed("1,2,3\n", &rows);
    QCOMPARE(names(parser), positional(3));
}

QTEST_GUILESS_MAIN(TestPlotLineParser)
#include "tst_plotlineparser.moc"
