/*
 * Feeds splitTextChunk one byte chunk at a time and compares the decoded pieces, the open-line
 * flag and the bytes held back. split_data fills a table, and Qt Test runs split once for each
 * row. No state passes between rows.
 */
#include "textchunk.h"

#include <QtTest>

class TestTextChunk : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
};

void TestTextChunk::split_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<bool>("hold");
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<bool>("lineOpen");
    QTest::addColumn<QByteArray>("held");

    const QString bad(QChar::ReplacementCharacter);
    // A row that leaves out held still asserts that nothing is held back.
    auto row = [](const char *name, const QByteArray &chunk, bool hold, const QStringList &pieces,
                  bool open, const QByteArray &held = {}) {
        QTest::newRow(name) << chunk << hold << pieces << open << held;
    };
    row("carriage returns stay, last empty piece is skipped", "AT\r\nOK\r\n", true,
        {"AT\r", "OK\r"}, false);
    row("leading line feed keeps the empty first piece", "\nabc", true, {"", "abc"}, true);
    row("empty pieces after the first are skipped", "a\n\n\nb\n", true, {"a", "b"}, false);
    row("empty read is one empty open piece", "", true, {""}, true);
    row("lone line feed", "\n", true, {""}, false);
    const QString null(QChar(0x2400));
    // The explicit length keeps the bytes after the zero, where a bare literal would end at "ab".
    row("zero byte shows as the null symbol", QByteArray("ab\0cd\r\n", 7), true,
        {"ab" + null + "cd\r"}, false);
    row("zero bytes in every piece", QByteArray("\0\n\0\0\n\0", 6), true,
        {null, null + null, null}, true);
    // The zero byte shows that \xc3 can no longer be completed, so it is replaced although hold is
    // true.
    row("zero byte ends a cut character", QByteArray("\xc3\0x", 3), true, {bad + null + "x"},
        true);
    const QString backspace(QChar(0x2408));
    row("backspace shows as its symbol", "helo\b \blo\n", true,
        {"helo" + backspace + " " + backspace + "lo"}, false);
    row("invalid byte shows the replacement", "\xff", true, {bad}, true);
    row("stray continuation byte is not held", "a\xa9", true, {"a" + bad}, true);
    row("byte that starts no character is not held", "a\xf8", true, {"a" + bad}, true);
    row("whole characters decode", "\xc3\xa9t\xc3\xa9\n", true, {"\u00e9t\u00e9"}, false);
    row("cut two-byte character is held", "h\xc3", true, {"h"}, true, "\xc3");
    row("cut three-byte character is held", "h\xe2\x82", true, {"h"}, true, "\xe2\x82");
    row("cut four-byte character alone", "\xf0\x9f\x98", true, {""}, true, "\xf0\x9f\x98");
    // The line feed has closed "a" and the held byte adds no piece, so lineOpen is false; a cut
    // character alone gives one empty open piece.
    row("held start after a line feed opens no line", "a\n\xc3", true, {"a"}, false, "\xc3");
    row("cut character after a zero byte is held", QByteArray("ab\0\xc3", 4), true,
        {"ab" + null}, true, "\xc3");
    row("without holding a cut character is replaced", "h\xc3", false, {"h" + bad}, true);
}

void TestTextChunk::split()
{
    // Names and types must match the columns added in split_data.
    QFETCH(QByteArray, chunk);
    QFETCH(bool, hold);
    QFETCH(QStringList, pieces);
    QFETCH(bool, lineOpen);
    QFETCH(QByteArray, held);

    const TextChunk text = splitTextChunk(chunk, hold);
    // QCOMPARE returns at the first mismatch, so wrong pieces leave the later two values
    // unchecked.
    QCOMPARE(text.pieces, pieces);
    QCOMPARE(text.lineOpen, lineOpen);
    QCOMPARE(text.held, held);
}

QTEST_GUILESS_MAIN(TestTextChunk)
#include "tst_textchunk.moc"
