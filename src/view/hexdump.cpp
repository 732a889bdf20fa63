/*
 * Writes bytes as rows of a dump and reads them back from the rows a selection touches. Both
 * directions share hexColumn() and `charStart`, so a change of the layout must keep these right
 * for row() and selectedBytes() alike.
 */
#include "hexdump.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr int offsetDigits = 8;
constexpr int hexStart = offsetDigits + 2;
// 10 + 48 + 1 + 2 = 61, with the opening bar at 60; a full row is 78 characters long.
constexpr int charStart = hexStart + HexDump::rowBytes * 3 + 1 + 2; // after "  |"

int hexColumn(int byte)
{
    // The gap between the groups: byte 7 starts at column 31, byte 8 at 35.
    return hexStart + 3 * byte + (byte >= 8 ? 1 : 0);
}

} // namespace

QString HexDump::row(qint64 offset, const QByteArray &bytes)
{
    static const char digits[] = "0123456789abcdef";
    // At most `rowBytes` bytes fit: the digits of a 17th would run into the bar.
    QString text(charStart + bytes.size() + 1, QLatin1Char(' '));
    QChar *out = text.data();
    // Filled from the right with the low 32 bits of the offset: 0x1a0 becomes 000001a0.
    for (int i = offsetDigits - 1; i >= 0; --i, offset >>= 4) {
        out[i] = QLatin1Char(digits[offset & 0xf]);
    }
    for (int i = 0; i < bytes.size(); ++i) {
        // Unsigned, since a negative char would index outside `digits`.
        const uchar byte = uchar(bytes.at(i));
        out[hexColumn(i)] = QLatin1Char(digits[byte >> 4]);
        out[hexColumn(i) + 1] = QLatin1Char(digits[byte & 0xf]);
        out[charStart + i] = byte >= 0x20 && byte < 0x7f ? QLatin1Char(char(byte))
                                                         : QLatin1Char('.');
    }
    out[charStart - 1] = QLatin1Char('|');
    out[charStart + bytes.size()] = QLatin1Char('|');
    return text;
}

QByteArray HexDump::selectedBytes(const QTextCursor &selection,
                                  int (*stampLength)(int blockState))
{
    QByteArray bytes;
    const QTextDocument *document = selection.document();
    const int from = selection.selectionStart();
    const int to = selection.selectionEnd();
    for (QTextBlock block = document->findBlock(from);
         block.isValid() && block.position() < to; block = block.next()) {
        const int stamp = stampLength(block.userState());
        if (stamp < 0) {
            continue;
        }
        // A read's rows are the lines of one paragraph.
        const QStringList rows = block.text().split(QChar::LineSeparator);
        int rowStart = block.position();
        for (const QString &line : rows) {
            const QString text = line.mid(stamp);
            // What is left beside the fixed columns and the closing bar: 78 - 61 - 1 = 16.
            const int count = text.size() - charStart - 1;
            const int first = qMax(0, from - rowStart - stamp); // columns of the selection
            const int last = to - rowStart - stamp;             // one past the end
            // Moved on before the row can be skipped, with one for the separator, so later rows
            // keep their positions.
            rowStart += line.size() + 1;
            if (count <= 0 || count > rowBytes || last <= 0) {
                continue;
            }
            for (int i = 0; i < count; ++i) {
                const int hex = hexColumn(i);
                const int character = charStart + i;
                // One covered column is enough: columns 12 and 13 hold the space after byte 0 and
                // the first digit of byte 1, so only byte 1 is taken.
                const bool touched = (hex + 2 > first && hex < last)
                    || (character + 1 > first && character < last);
                if (touched) {
                    bytes += char(QByteArray::fromHex(text.mid(hex, 2).toLatin1()).at(0));
                }
            }
        }
    }
    return bytes;
}
