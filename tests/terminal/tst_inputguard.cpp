/*
 * Feeds bytes as a device would send them through an InputGuard and compares what it hands on with
 * what is expected: overlong parameter lists, long numbers and piles of combining marks get cut,
 * the rest passes. The tables give input and output; `filtered` runs the reads through one guard
 * and joins the parts its callback receives. `filter` sends the input as one read, `splitReads`
 * cuts it into small ones, and the result must not depend on where a read ends.
 */
#include "inputguard.h"

#include <QtTest>

// What goes on to libvterm of what the device sent, read by read.
class TestInputGuard : public QObject
{
    Q_OBJECT

private slots:
    void filter_data();
    void filter();
    void splitReads_data();
    void splitReads();
};

namespace {

QByteArray repeated(const QByteArray &piece, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// The caller's guard serves all the reads, so a sequence or character begun in one read can go on
// in the next. Parts are appended in the order they come, however many the guard makes of a read.
QByteArray filtered(InputGuard &guard, const QList<QByteArray> &reads)
{
    QByteArray out;
    for (const QByteArray &read : reads) {
        guard.filter(read.constData(), read.size(),
                     [&out](const char *part, qsizetype size) { out.append(part, int(size)); });
    }
    return out;
}

const QByteArray acute("\xcc\x81"); // U+0301, a combining mark

} // namespace

void TestInputGuard::filter_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");

    const QByteArray sixteen = "\x1b[" + repeated("1;", 15) + "1m";
    QTest::addRow("text passes") << QByteArray("hello\r\n") << QByteArray("hello\r\n");
    // The literal is split before "e" because a hex escape takes in every hex digit that follows
    // it.
    QTest::addRow("UTF-8 passes") << QByteArray("gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5")
                                  << QByteArray("gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5");
    QTest::addRow("sixteen parameters pass") << sixteen << sixteen;
    // Eighteen parameters with seventeen separators come in. Fifteen separators pass, the last two
    // are dropped, and the ones they parted run together as 111 in the sixteenth place.
    QTest::addRow("a seventeenth parameter joins the last")
        << QByteArray("\x1b[" + repeated("1;", 17) + "1m")
        << QByteArray("\x1b[" + repeated("1;", 15) + "111m");
    // The parameters are empty here, so only separators are left to count. The final m still ends
    // the sequence, and "ok" is text after it.
    QTest::addRow("a million parameters")
        << QByteArray("\x1b[" + repeated(";", 1000000) + "mok")
        << QByteArray("\x1b[" + repeated(";", 15) + "mok");
    QTest::addRow("colons count as separators")
        << QByteArray("\x1b[" + repeated("2:", 20) + "m")
        << QByteArray("\x1b[" + repeated("2:", 15) + "22222m");
    QTest::addRow("nine digits pass") << QByteArray("\x1b[999999999L")
                                      << QByteArray("\x1b[999999999L");
    QTest::addRow("digits beyond nine go") << QByteArray("\x1b[99999999999999L")
                                           << QByteArray("\x1b[999999999L");
    // Zeros in front do not use up the nine digits, so the sequence passes unchanged.
    QTest::addRow("leading zeros are no digits") << QByteArray("\x1b[0000000000001A")
                                                 << QByteArray("\x1b[0000000000001A");
    QTest::addRow("a private leader") << QByteArray("\x1b[?" + repeated("1;", 20) + "h")
                                      << QByteArray("\x1b[?" + repeated("1;", 15) + "11111h");
    QTest::addRow("parameters count afresh in the next sequence")
        << QByteArray("\x1b[" + repeated("1;", 15) + "1m\x1b[" + repeated("1;", 15) + "1m")
        << QByteArray("\x1b[" + repeated("1;", 15) + "1m\x1b[" + repeated("1;", 15) + "1m");
    QTest::addRow("semicolons in text are text") << QByteArray(repeated(";", 40))
                                                 << QByteArray(repeated(";", 40));
    QTest::addRow("semicolons in an OSC are its text")
        << QByteArray("\x1b]0;" + repeated(";", 40) + "\x07")
        << QByteArray("\x1b]0;" + repeated(";", 40) + "\x07");
    // ST is ESC and a backslash. The guard has to see the string end there, or the parameters that
    // follow would pass uncounted as its text.
    QTest::addRow("a CSI after an OSC ended by ST")
        << QByteArray("\x1b]0;t\x1b\\\x1b[" + repeated("1;", 20) + "m")
        << QByteArray("\x1b]0;t\x1b\\\x1b[" + repeated("1;", 15) + "11111m");
    // After CAN the semicolons are plain text, so all twenty pass.
    QTest::addRow("CAN ends a sequence") << QByteArray("\x1b[1\x18" + repeated(";", 20))
                                         << QByteArray("\x1b[1\x18" + repeated(";", 20));
    // Ten separators pass before the CR and five after it; the five ones left over join into
    // 11111.
    QTest::addRow("a control inside a CSI keeps it going")
        << QByteArray("\x1b[" + repeated("1;", 10) + "\r" + repeated("1;", 10) + "m")
        << QByteArray("\x1b[" + repeated("1;", 10) + "\r" + repeated("1;", 5) + "11111m");
    QTest::addRow("five marks stay") << QByteArray("a" + repeated(acute, 5) + "b")
                                     << QByteArray("a" + repeated(acute, 5) + "b");
    QTest::addRow("marks beyond five go") << QByteArray("a" + repeated(acute, 100000) + "b")
                                          << QByteArray("a" + repeated(acute, 5) + "b");
    // Of eight marks the last three go, but their escape sequences stay.
    QTest::addRow("escape sequences between marks do not reset the count")
        << QByteArray("a" + repeated(acute + "\x1b[m", 8))
        << QByteArray("a" + repeated(acute + "\x1b[m", 5) + repeated("\x1b[m", 3));
    QTest::addRow("each glyph has its own marks")
        << QByteArray(repeated("a" + repeated(acute, 4), 3))
        << QByteArray(repeated("a" + repeated(acute, 4), 3));
    // The byte 0xff is never valid in UTF-8 and shows as a replacement character, so the marks
    // after it count from zero.
    QTest::addRow("a replacement character is a glyph")
        << QByteArray(repeated(acute, 5) + "\xff" + repeated(acute, 5))
        << QByteArray(repeated(acute, 5) + "\xff" + repeated(acute, 5));
}

void TestInputGuard::filter()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    InputGuard guard;
    QCOMPARE(filtered(guard, {input}), output);
}

// However the reads cut what the device sent, the same goes on.
void TestInputGuard::splitReads_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::addRow("parameters") << QByteArray("\x1b[" + repeated("1;", 20) + "m")
                                << QByteArray("\x1b[" + repeated("1;", 15) + "11111m");
    QTest::addRow("marks") << QByteArray("x" + repeated(acute, 9) + "y\xe6\x97\xa5")
                           << QByteArray("x" + repeated(acute, 5) + "y\xe6\x97\xa5");
    // The CR breaks the character begun by 0xcc, so the 0x81 after it does not complete a mark.
    // The bytes still pass as they came.
    QTest::addRow("a character cut before a control")
        << QByteArray("ab\xcc\r\x81" "cd") << QByteArray("ab\xcc\r\x81" "cd");
}

void TestInputGuard::splitReads()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    // Reads of one byte cut inside every sequence and every multi-byte character; the larger sizes
    // move the cuts elsewhere.
    for (int size = 1; size <= 4; ++size) {
        QList<QByteArray> reads;
        for (int at = 0; at < input.size(); at += size) {
            reads << input.mid(at, size);
        }
        // A new guard for each size, so that nothing counted in the last round carries over.
        InputGuard guard;
        QCOMPARE(filtered(guard, reads), output);
    }
}

QTEST_GUILESS_MAIN(TestInputGuard)
#include "tst_inputguard.moc"
