#pragma once

#include <QByteArray>
#include <QString>

class QTextCursor;

// Rows of a dump as `hexdump -C` prints them: the offset in 8 hex digits, the bytes as pairs
// of lower-case digits in two groups of eight, and the printable ones between bars.
namespace HexDump {

constexpr int rowBytes = 16;

// One row of up to 16 bytes; a short row keeps the columns of a full one.
QString row(qint64 offset, const QByteArray &bytes);
// The bytes of the rows that the selection touches, from the digits of each byte whose
// digits or character the selection covers; `stampLength` gives, for a paragraph, the
// characters in front of its row, or -1 when it is no row of a dump.
QByteArray selectedBytes(const QTextCursor &selection, int (*stampLength)(int blockState));

} // namespace HexDump
