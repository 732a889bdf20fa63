/*
 * Turns a file's name, size and time into the data of YMODEM's block 0 and back, and reduces a
 * received name to a plain file name. decode() keeps the name as it came, so safeFileName() must
 * be applied before it serves as a path.
 */
#include "ymodemheader.h"

#include "xmodemframe.h"

#include <QFile>
#include <QRegularExpression>

QByteArray YmodemHeader::encode() const
{
    if (endsBatch()) {
        return QByteArray(Xmodem::ShortBlock, '\0');
    }
    const QByteArray fields = QByteArray::number(qMax<qint64>(size, 0)) + ' '
        + QByteArray::number(qMax<qint64>(modified, 0), 8);
    // The name, its zero byte, the fields and a zero byte after them must fit a long block.
    QByteArray data = QFile::encodeName(name).left(Xmodem::LongBlock - fields.size() - 2);
    data += '\0' + fields + '\0';
    // A 100-byte name with 20 bytes of fields makes 122 with the two zero bytes and fits 128; a
    // 110-byte name makes 132 and takes 1024.
    const int size = data.size() > Xmodem::ShortBlock ? Xmodem::LongBlock : Xmodem::ShortBlock;
    return data.leftJustified(size, '\0');
}

YmodemHeader YmodemHeader::decode(const QByteArray &data)
{
    YmodemHeader header;
    const int end = data.indexOf('\0');
    header.name = QFile::decodeName(end < 0 ? data : data.left(end));
    if (end < 0) {
        return header;
    }
    const int fieldsEnd = data.indexOf('\0', end + 1);
    // Runs of spaces are folded so that the size is field 0 and the time field 1; a missing one
    // reads as empty, fails to convert and leaves the default.
    const QList<QByteArray> fields =
        data.mid(end + 1, fieldsEnd < 0 ? -1 : fieldsEnd - end - 1).simplified().split(' ');
    bool ok = false;
    const qint64 size = fields.value(0).toLongLong(&ok, 10);
    if (ok && size >= 0) {
        header.size = size;
    }
    const qint64 modified = fields.value(1).toLongLong(&ok, 8);
    if (ok && modified > 0) {
        header.modified = modified;
    }
    return header;
}

QString YmodemHeader::safeFileName(const QString &name, const QString &fallback)
{
    int cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
#ifdef Q_OS_WIN
    // "C:name" is relative to that drive's current folder, and "name:stream" a hidden stream.
    cut = qMax(cut, name.lastIndexOf(QLatin1Char(':')));
#endif
    QString file = name.mid(cut + 1);
    // This comes before the check below, since a control character between two dots would
    // otherwise hide a "..".
    file.remove(QRegularExpression(QStringLiteral("\\p{Cc}")));
    if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String("..")) {
        return fallback;
    }
    return file;
}
