/*
 * Exercises a byte buffer that is fed in chunks and read back as lines, as regular expression
 * matches or whole. Each test appends chunks, tries takeLine or takeMatch, and compares what was
 * taken; the two table tests then use takeAll to show what was left behind. The search tests call
 * startSearch once, before the first append, and pass the same expression to each look.
 */
#include "scriptinput.h"

#include <QtTest>

class TestScriptInput : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void matchAcrossChunks_data();
    void matchAcrossChunks();
    void keepsTheNewest();
    void boundedLook();
};

void TestScriptInput::lines_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("rest");
    QTest::addRow("every ending") << QList<QByteArray>{"a\r\nb\nc\rd"}
                                  << QList<QByteArray>{"a", "b", "c"} << QByteArray("d");
    // The last chunk is only the second half of a CR LF. It must yield neither an empty line nor a
    // leftover byte.
    QTest::addRow("CR LF split between chunks")
        << QList<QByteArray>{"a\r", "\nb\r", "\n"} << QList<QByteArray>{"a", "b"} << QByteArray();
    QTest::addRow("lone CR, then a line") << QList<QByteArray>{"a\r", "b\n"}
                                          << QList<QByteArray>{"a", "b"} << QByteArray();
    // Read as LF, CR LF, CR, CR: the pair counts once, so the five bytes give four empty lines.
    QTest::addRow("empty lines are lines") << QList<QByteArray>{"\n\r\n\r\r"}
                                           << QList<QByteArray>{"", "", "", ""} << QByteArray();
    QTest::addRow("a line without end waits")
        << QList<QByteArray>{"abc", "def"} << QList<QByteArray>{} << QByteArray("abcdef");
    // The length 3 is needed because the data begins with a zero byte, at which a plain literal
    // would end.
    QTest::addRow("every byte value") << QList<QByteArray>{QByteArray("\x00\xff\x80", 3) + "\n"}
                                      << QList<QByteArray>{QByteArray("\x00\xff\x80", 3)}
                                      << QByteArray();
}

void TestScriptInput::lines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, rest);

    ScriptInput input;
    QList<QByteArray> taken;
    for (const QByteArray &chunk : chunks) {
        input.append(chunk);
        QByteArray line;
        while (input.takeLine(&line)) {
            // QCOMPARE takes a null and an empty QByteArray as equal, so an empty line that came
            // back null would go unnoticed without this check.
            QVERIFY(!line.isNull());
            taken << line;
        }
    }
    QCOMPARE(taken, lines);
    QCOMPARE(input.takeAll(), rest);
}

void TestScriptInput::matchAcrossChunks_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("foundAfter"); // chunks, or -1
    QTest::addColumn<QList<QByteArray>>("captures");
    QTest::addColumn<QByteArray>("rest");
    QTest::addRow("prompt in pieces")
        << "login: " << QList<QByteArray>{"Welcome\r\nlog", "in", ": x"}
                                      << 3 << QList<QByteArray>{"login: "} << QByteArray("x");
    // The group (x)? takes no part in the match and is reported as unset, which differs from an
    // empty capture.
    QTest::addRow("captures") << "v(\\d+)\\.(\\d+)(x)?" << QList<QByteArray>{"fw v1", "2.", "34\n"}
                              << 3 << QList<QByteArray>{"v12.34", "12", "34", "<none>"}
                              << QByteArray("\n");
    QTest::addRow("bytes above 127") << "\\xfe\\xff" << QList<QByteArray>{"a\xfe", "\xff"} << 2
                                     << QList<QByteArray>{"\xfe\xff"} << QByteArray();
    QTest::addRow("no match") << "ok!" << QList<QByteArray>{"o", "k?"} << -1
                              << QList<QByteArray>{} << QByteArray("ok?");
    // Once a look found no match nor the start of one, a match has to lie behind it.
    QTest::addRow("a start seen before the data grew")
        << "a.*b" << QList<QByteArray>{"xxa", "yyy", "b"} << 3 << QList<QByteArray>{"ayyyb"}
        << QByteArray();
}

void TestScriptInput::matchAcrossChunks()
{
    QFETCH(QString, pattern);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, foundAfter);
    QFETCH(QList<QByteArray>, captures);
    QFETCH(QByteArray, rest);

    const QRegularExpression expression(pattern);
    ScriptInput input;
    input.startSearch();
    int found = -1;
    QList<Capture> got;
    for (int i = 0; i < chunks.size() && found < 0; ++i) {
        input.append(chunks.at(i));
        if (input.takeMatch(expression, &got)) {
            found = i + 1;
        }
    }
    QCOMPARE(found, foundAfter);
    QList<QByteArray> shown;
    for (const Capture &capture : got) {
        shown << capture.value_or("<none>");
    }
    QCOMPARE(shown, captures);
    // Feeds the chunks after the match, so that rest covers the whole input. found is also the
    // index of the next chunk; at -1 the loop is skipped, since each chunk has been appended
    // already.
    for (int i = found; i >= 0 && i < chunks.size(); ++i) {
        input.append(chunks.at(i));
    }
    QCOMPARE(input.takeAll(), rest);
}

// A script that stops reading holds only the newest bytes.
void TestScriptInput::keepsTheNewest()
{
    ScriptInput input;
    const QByteArray block(64 * 1024, 'x');
    // 40 blocks of 64 KiB make 2,621,440 bytes, which has to exceed keep for old bytes to be
    // dropped.
    for (int i = 0; i < 40; ++i) {
        input.append(block);
    }
    input.append("end\n");
    QCOMPARE(input.size(), ScriptInput::keep);
    QByteArray line;
    QVERIFY(input.takeLine(&line));
    QVERIFY(line.endsWith("xend"));
    QCOMPARE(line.size(), ScriptInput::keep - 1);
}

// A match that began before the last 64 KiB is no longer seen: the look stays bounded.
void TestScriptInput::boundedLook()
{
    const QRegularExpression expression(QStringLiteral("begin.*end"));
    ScriptInput input;
    input.startSearch();
    QList<Capture> got;
    input.append("begin");
    QVERIFY(!input.takeMatch(expression, &got));
    // The pattern itself would match from begin to end across these dots, so only the window can
    // make the next look fail.
    input.append(QByteArray(StreamSearch::window, '.'));
    input.append("end");
    QVERIFY(!input.takeMatch(expression, &got));
    input.append("begin-end");
    QVERIFY(input.takeMatch(expression, &got));
    // Had the first begin still been in reach, the leftmost match would start there and be far
    // longer.
    QCOMPARE(got.value(0).value_or(QByteArray()), QByteArray("begin-end"));
}

QTEST_GUILESS_MAIN(TestScriptInput)
#include "tst_scriptinput.moc"
