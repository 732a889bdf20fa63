/*
 * Feeds byte streams to AnsiParser and compares the text and SGR changes that come out with a
 * one-string notation. A table row gives a list of reads, which parseReads passes in order to one
 * parser, so a sequence left open by one read goes on in the next. shown then folds the results
 * into a string, in which other escape sequences must leave no trace.
 */
#include "ansiparser.h"

#include <QtTest>

// All the bytes: QString::fromLatin1(QByteArray) stops at a zero byte.
static QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

// What the parser hands over, as one string: the text with each SGR where it takes effect,
// written as {params} (an empty parameter as _).
static QString shown(const QList<AnsiParser::Parsed> &reads)
{
    QString out;
    for (const AnsiParser::Parsed &parsed : reads) {
        // Offsets count from the start of this read's text, so the position starts over for each
        // read. For a, ESC[m, b the text is ab and the offset 1, which gives a{}b.
        int at = 0;
        for (const AnsiParser::Sgr &sgr : parsed.sgrs) {
            out += latin1(parsed.text.mid(at, sgr.offset - at));
            at = sgr.offset;
            QStringList params;
            for (int p : sgr.params) {
                params << (p < 0 ? QStringLiteral("_") : QString::number(p));
            }
            out += QLatin1Char('{') + params.join(QLatin1Char(';')) + QLatin1Char('}');
        }
        out += latin1(parsed.text.mid(at));
    }
    return out;
}

// One parser serves all the reads of a call and each call makes a new one, so nothing carries over
// between rows.
static QString parseReads(const QByteArrayList &reads)
{
    AnsiParser parser;
    QList<AnsiParser::Parsed> parsed;
    for (const QByteArray &read : reads) {
        parsed << parser.parse(read);
    }
    return shown(parsed);
}

class TestAnsiParser : public QObject
{
    Q_OBJECT

private slots:
    void sequences_data();
    void sequences();
    void splitAnywhere();
    void badInput_data();
    void badInput();
};

void TestAnsiParser::sequences_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QString>("expected");

    // A char pointer ends at its first zero byte, which is why the row with the controls is added
    // without this helper.
    auto row = [](const char *name, const QByteArrayList &reads, const char *expected) {
        QTest::newRow(name) << reads << QString::fromLatin1(expected);
    };
    const QByteArray controls("a\r\nb\tc\0d\x7f", 9);
    QTest::newRow("plain text, controls kept") << QByteArrayList{controls}
                                               << latin1(controls);
    row("coloured line", {"\x1b[0;32mI (312) wifi: connected\x1b[0m\n"},
        "{0;32}I (312) wifi: connected{0}\n");
    row("empty list resets", {"a\x1b[mb"}, "a{}b");
    row("empty parameters", {"\x1b[;1;m"}, "{_;1;_}");
    row("attributes and their ends", {"\x1b[1;2;3;4;7m\x1b[22;23;24;27m"},
        "{1;2;3;4;7}{22;23;24;27}");
    row("bright and background", {"\x1b[91;44;102;39;49m"}, "{91;44;102;39;49}");
    row("256 and true colour", {"\x1b[38;5;208m\x1b[48;2;10;20;30m"},
        "{38;5;208}{48;2;10;20;30}");
    row("colons part as semicolons", {"\x1b[38:5:208m"}, "{38;5;208}");
    row("erase line and display", {"a\x1b[K\x1b[2Jb"}, "ab");
    row("cursor movement", {"a\x1b[10;20Hb\x1b[3Ac\x1b[?25l"}, "abc");
    // The literal is split after \x07 because b is a hex digit and would become part of the
    // escape.
    row("mixed", {"a\x1b[2K\x1b]0;title\x07" "b\x1b[10C\x1b(Bc\n"}, "abc\n");
    row("private SGR is no SGR", {"\x1b[>4;2m\x1b[?1m"}, "");
    row("intermediate: not SGR", {"\x1b[1 m"}, "");
    row("OSC ended by BEL", {"\x1b]0;title\x07text"}, "text");
    row("OSC ended by ST", {"\x1b]2;title\x1b\\text"}, "text");
    row("DCS, PM, APC strings", {"\x1bPq#0\x1b\\a\x1b^x\x1b\\b\x1b_y\x1b\\c"}, "abc");
    row("two-character escapes", {"a\x1b" "7b\x1b(Bc\x1b=d\x1b" "Ee"}, "abcde");
    // The line feed comes out ahead of the SGR, which takes effect only at its final m.
    row("line feed inside a CSI", {"\x1b[3\n1mx"}, "\n{31}x");
    row("string cut by another escape", {"\x1b]0;t\x1b[31mx"}, "{31}x");
    row("UTF-8 text stays", {"\xc3\xa9\x1b[1m\xe2\x82\xac"}, "\xc3\xa9{1}\xe2\x82\xac");
    row("CSI cut between reads", {"a\x1b[3", "1mb"}, "a{31}b");
    row("ESC at the end of a read", {"a\x1b", "[1mb"}, "a{1}b");
    row("OSC over three reads", {"\x1b]0;ti", "tl", "e\x07x"}, "x");
    row("ST cut between reads", {"\x1b]0;t\x1b", "\\x"}, "x");
    row("colour carries to the next read", {"\x1b[31ma\n", "b\n"}, "{31}a\nb\n");
}

void TestAnsiParser::sequences()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QString, expected);
    QCOMPARE(parseReads(reads), expected);
}

// However a stream is cut into reads, the same text and sequences come out.
void TestAnsiParser::splitAnywhere()
{
    const QByteArray stream("\x1b[0;1;38;2;255;128;0mwarn\x1b[0m \x1b]0;title\x1b\\x\x1b[2K"
                            "\xc3\xa9\x1b[48;5;21m\x1b(Bz\x1b[m\r\n");
    const QString whole = parseReads({stream});
    // Guards the reference itself: the comparisons below would also hold for output that is wrong
    // in the same way each time.
    QVERIFY(whole.contains(QStringLiteral("{0;1;38;2;255;128;0}warn{0} x")));
    // Cutting at 0 and at the full size adds the cases of an empty first and an empty last read.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        QCOMPARE(parseReads({stream.left(cut), stream.mid(cut)}), whole);
    }
    QByteArrayList bytes;
    for (char byte : stream) {
        bytes << QByteArray(1, byte);
    }
    QCOMPARE(parseReads(bytes), whole);
}

// Input that must neither hang nor grow without bound nor hide the text after it.
void TestAnsiParser::badInput_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QString>("expected");

    auto row = [](const char *name, const QByteArrayList &reads, const QString &expected) {
        QTest::newRow(name) << reads << expected;
    };
    QByteArray manyParams = "\x1b[";
    for (int i = 0; i < 100000; ++i) {
        manyParams += "1;";
    }
    QStringList ones;
    for (int i = 0; i < AnsiParser::maxParameters; ++i) {
        ones << QStringLiteral("1");
    }
    // Parameters past maxParameters are dropped, yet the SGR still counts and ends at its m.
    row("100,000 parameters", {manyParams + "mx"}, "{" + ones.join(';') + "}x");
    row("100,000 digits", {"\x1b[" + QByteArray(100000, '9') + "mx"},
        QStringLiteral("{%1}x").arg(AnsiParser::maxValue));
    row("1 MB of ESC, then text", {QByteArray(1 << 20, '\x1b'), "[1mx"}, "{1}x");
    row("lone ESC, then a letter", {"a\x1b", "Dbc"}, "abc");
    row("256 colour out of range", {"\x1b[38;5;999m"}, "{38;5;999}");
    // The sequence is still swallowed up to its final byte, here x, so the m behind it is plain
    // text.
    row("minus sign ends the SGR", {"\x1b[38;2;300;-1;xmy"}, "my");
    // The zero byte comes out first, and the digits 3 and 1 on either side of it still join to 31.
    row("NUL inside a CSI", {QByteArray("\x1b[3\0" "1m", 6)}, QString(QChar(0)) + "{31}");
    // Here the CSI is given up: the stray byte and what follows come out as text, and only ESC[3
    // is lost.
    row("invalid UTF-8 inside a CSI", {"\x1b[3\xff" "1m"}, QString::fromLatin1("\xff" "1m"));
    row("CAN ends a CSI", {"\x1b[31\x18x"}, "x");
    row("SUB ends an OSC", {"\x1b]0;t\x1ax"}, "x");
    const QByteArray endless = "\x1b]0;" + QByteArray(10000, 'a');
    // After ESC ] come 10,002 bytes: 0; and 10,000 letters. The first maxStringLength of them are
    // swallowed and the rest show as text.
    row("OSC that never ends",
        {endless.left(3000), endless.mid(3000), "\nvisible"},
        QString(10002 - AnsiParser::maxStringLength, QLatin1Char('a')) + "\nvisible");
}

void TestAnsiParser::badInput()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QString, expected);
    QCOMPARE(parseReads(reads), expected);
}

QTEST_GUILESS_MAIN(TestAnsiParser)
#include "tst_ansiparser.moc"
