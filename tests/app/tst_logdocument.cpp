/*
 * Checks appendText and releaseLayout on real Qt text documents. The append test runs once for
 * each data row and compares the document with a second one filled through
 * QTextCursor::insertText, so the rows hold only input and no expected result. The layout test
 * needs a view on screen, because it compares painted pixels and line counts from before and after
 * the release.
 */
#include "logdocument.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

class TestLogDocument : public QObject
{
    Q_OBJECT

private slots:
    void appendsAsInsertText_data();
    void appendsAsInsertText();
    void releasedLayoutComesBack();
};

namespace {

// Empty paragraphs stay in the list as empty strings, so a lost or doubled break changes the
// result. An empty document gives one empty string, as it still has one block.
QStringList blocks(const QTextDocument &document)
{
    QStringList texts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        texts << block.text();
    }
    return texts;
}

} // namespace

void TestLogDocument::appendsAsInsertText_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("text");

    const QString separator(QChar::ParagraphSeparator);
    QTest::newRow("plain, empty document") << QString() << QStringLiteral("abc");
    QTest::newRow("plain, after text") << QStringLiteral("x") << QStringLiteral("abc");
    QTest::newRow("separators") << QStringLiteral("x")
                                << separator + "a" + separator + separator + "b" + separator;
    QTest::newRow("line feeds and returns") << QStringLiteral("x")
                                            << QStringLiteral("a\nb\rc\r\nd\n\re\r\r\n");
    QTest::newRow("return before a separator") << QString() << "a\r" + separator + "b";
    QTest::newRow("frame marks") << QStringLiteral("x")
                                 << QString("a") + QChar(0xfdd0) + "b" + QChar(0xfdd1) + "c";
    QTest::newRow("only a break") << QString() << separator;
    QTest::newRow("return at the end") << QStringLiteral("x") << QStringLiteral("ab\r");
    // Breaks on both sides of every boundary of eight characters, among characters that are
    // above the breaks' range without being breaks.
    QString along;
    // Breaks fall at 0, 7, 8, 15, 16 and so on up to 39, plus 20 inside a group. Multiples of
    // three get a line feed: 15 does, while 7 and 8 get U+2029.
    for (int i = 0; i < 40; ++i) {
        along += (i % 8 == 7 || i % 8 == 0 || i == 20) ? QChar(i % 3 == 0 ? '\n' : 0x2029)
                                                      : QChar(i % 2 ? 0x3000 : 0xffff);
    }
    QTest::newRow("breaks at every eighth character") << QStringLiteral("x") << along;
    // The zero is joined as a QChar because inside a C literal it would end the string.
    QTest::newRow("zero and control characters")
        << QString() << QString("a") + QChar(0) + "\t\x01" + separator + QChar(0x2028) + "b";
}

// The same text, the same paragraphs, and a cursor at the end still at the end.
void TestLogDocument::appendsAsInsertText()
{
    QFETCH(QString, before);
    QFETCH(QString, text);

    QTextDocument reference;
    QTextCursor referenceCursor(&reference);
    referenceCursor.insertText(before);
    referenceCursor.movePosition(QTextCursor::End);
    referenceCursor.insertText(text);

    QTextDocument document;
    QTextCursor(&document).insertText(before);
    // Placed before the append, so that the append itself has to carry it along.
    QTextCursor atEnd(&document);
    atEnd.movePosition(QTextCursor::End);
    appendText(&document, text);

    QCOMPARE(blocks(document), blocks(reference));
    QCOMPARE(document.characterCount(), reference.characterCount());
    // characterCount includes the final paragraph separator: "x" plus "abc" counts 5, and the end
    // is position 4.
    QCOMPARE(atEnd.position(), document.characterCount() - 1);
    QCOMPARE(document.lastBlock().charFormat(), reference.lastBlock().charFormat());
}

// A view lays a paragraph out again after its layout was dropped, and draws it the same.
void TestLogDocument::releasedLayoutComesBack()
{
    QPlainTextEdit view;
    view.resize(300, 200);
    view.setPlainText(QStringLiteral("first line\nsecond line that is long enough to wrap in a "
                                     "narrow view, and wraps again further on"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage shown = view.viewport()->grab().toImage();
    const QTextBlock block = view.document()->lastBlock();
    const int lines = block.layout()->lineCount();
    // With a single line, the later comparison would not show that wrapping came back.
    QVERIFY(lines > 1);

    releaseLayout(block);
    view.viewport()->repaint();
    // Read before the next grab, which paints too and could itself rebuild the layout.
    QCOMPARE(block.layout()->lineCount(), lines);
    QCOMPARE(view.viewport()->grab().toImage(), shown);
}

QTEST_MAIN(TestLogDocument)
#include "tst_logdocument.moc"
