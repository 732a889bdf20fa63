/*
 * Checks how the command history is stored as base64 and how its list model takes in a new
 * command. The expected bytes are built by hand with u32() and utf16(), so that an error made
 * alike in encoder and decoder still shows; the round trip alone relies on both. The decoder is
 * then fed cut and false data and must return the entries read before the damage. The model gets
 * its start list from setEntries() and one add() after it.
 */
#include "commandhistory.h"

#include <QAbstractItemModelTester>
#include <QtEndian>
#include <QtTest>

class TestCommandHistory : public QObject
{
    Q_OBJECT

private slots:
    void encodesQt5StreamFormat();
    void roundTrip();
    void damaged_data();
    void damaged();
    void add_data();
    void add();
};

namespace {

// The stored layout written out by hand: a big-endian count, then per string a
// big-endian byte length and UTF-16BE code units (0xffffffff for a null string).
QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray utf16(const QString &text)
{
    // The length counts bytes, not characters: "first" gives 10. An empty string has length 0,
    // unlike the null marker.
    QByteArray bytes = u32(quint32(text.size() * 2));
    for (QChar c : text) {
        bytes.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    }
    return bytes;
}

} // namespace

void TestCommandHistory::encodesQt5StreamFormat()
{
    const QStringList history = {"AT\\r\\n", "", "é€"};
    const QByteArray expected = u32(3) + utf16("AT\\r\\n") + utf16("") + utf16("é€");
    QCOMPARE(encodeCommandHistory(history), expected.toBase64());
    QCOMPARE(encodeCommandHistory({}), u32(0).toBase64());
}

void TestCommandHistory::roundTrip()
{
    const QStringList history = {"b", "a", "$0d0a$", QString(300, QChar(0x263a))};
    QCOMPARE(decodeCommandHistory(encodeCommandHistory(history)), history);
}

void TestCommandHistory::damaged_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("history");

    // 34 bytes: the count (4), "first" with its length (4 + 10) and "second" with its length (4 +
    // 12).
    const QByteArray two = u32(2) + utf16("first") + utf16("second");
    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("not base64") << QByteArray("%%% not base64 %%%") << QStringList();
    QTest::newRow("huge count, no data") << u32(0x7fffffff).toBase64() << QStringList();
    QTest::newRow("huge count, one string")
        << (u32(0x7fffffff) + utf16("only")).toBase64() << QStringList{"only"};
    // 31 bytes remain: the second string claims 12 bytes and has 9, so it is dropped whole.
    QTest::newRow("cut inside second string")
        << two.left(two.size() - 3).toBase64() << QStringList{"first"};
    QTest::newRow("cut inside a length") << two.left(4 + 14 + 2).toBase64()
                                         << QStringList{"first"};
    QTest::newRow("length past the end")
        << (u32(1) + u32(0x7ffffffe) + "ab").toBase64() << QStringList();
    // The three bytes are all there but do not make whole UTF-16 units, so this entry is dropped
    // too.
    QTest::newRow("odd length") << (u32(2) + utf16("ok") + u32(3) + "abc").toBase64()
                                << QStringList{"ok"};
    // A null and an empty QString compare equal: this row proves that the entry comes out, not
    // that it is null.
    QTest::newRow("null string") << (u32(1) + u32(0xffffffff)).toBase64()
                                 << QStringList{QString()};
    QTest::newRow("count smaller than data") << (u32(1) + utf16("a") + utf16("b")).toBase64()
                                             << QStringList{"a"};
}

void TestCommandHistory::damaged()
{
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, history);
    QCOMPARE(decodeCommandHistory(stored), history);
}

void TestCommandHistory::add_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("after");
    // Where the entry "b", picked before, stands after; -1: nothing to follow.
    QTest::addColumn<int>("pickedRow");

    const QStringList abc = {"a", "b", "c"};
    QTest::newRow("new command") << abc << "d" << QStringList{"d", "a", "b", "c"} << 2;
    QTest::newRow("from the middle") << abc << "b" << QStringList{"b", "a", "c"} << 0;
    // Row 2 moves to 0 and pushes "b" from 1 to 2.
    QTest::newRow("from the end") << abc << "c" << QStringList{"c", "a", "b"} << 2;
    QTest::newRow("already first") << abc << "a" << abc << 1;
    QTest::newRow("same text in another case")
        << abc << "B" << QStringList{"B", "a", "b", "c"} << 2;
    QTest::newRow("first into an empty history") << QStringList() << "x" << QStringList{"x"}
                                                 << -1;
    // Both copies go and one stands in front; which copy the picked index follows is left open.
    QTest::newRow("twice in a hand-edited store")
        << QStringList{"a", "b", "c", "b"} << "b" << QStringList{"b", "a", "c"} << -1;
}

// The list is moved, not made anew, so the item a user had picked stays that item.
void TestCommandHistory::add()
{
    QFETCH(QStringList, before);
    QFETCH(QString, command);
    QFETCH(QStringList, after);
    QFETCH(int, pickedRow);

    CommandHistory history;
    // Attached before the first change, so that it checks the signals of setEntries() as well.
    QAbstractItemModelTester tester(&history,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    history.setEntries(before);
    // A persistent index follows the model's move and insert signals, where a plain one would keep
    // the old row.
    const QPersistentModelIndex picked = history.index(before.indexOf("b"));
    history.add(command);
    QCOMPARE(history.entries(), after);
    QCOMPARE(history.rowCount(), after.size());
    for (int row = 0; row < after.size(); ++row) {
        QCOMPARE(history.index(row).data().toString(), after.at(row));
        // An editable combo box reads its texts by the edit role.
        QCOMPARE(history.index(row).data(Qt::EditRole).toString(), after.at(row));
    }
    if (pickedRow >= 0) {
        QCOMPARE(picked.row(), pickedRow);
    }
}

QTEST_GUILESS_MAIN(TestCommandHistory)
#include "tst_commandhistory.moc"
