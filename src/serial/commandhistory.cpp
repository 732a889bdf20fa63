#include "commandhistory.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

QByteArray encodeCommandHistory(const QStringList &history)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << history;
    return bytes.toBase64();
}

QStringList decodeCommandHistory(const QByteArray &base64)
{
    const QByteArray bytes = QByteArray::fromBase64(base64);
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const int size = bytes.size();
    QStringList history;
    if (size < 4) {
        return history;
    }
    const quint32 count = qFromBigEndian<quint32>(data);
    int pos = 4;
    for (quint32 i = 0; i < count && size - pos >= 4; ++i) {
        const quint32 length = qFromBigEndian<quint32>(data + pos);
        pos += 4;
        if (length == 0xffffffffu) {
            history.append(QString());
            continue;
        }
        // An odd length cannot be UTF-16, and a length past the end means the data was cut.
        if (length % 2 != 0 || length > quint32(size - pos)) {
            break;
        }
        QString entry(int(length / 2), Qt::Uninitialized);
        for (int unit = 0; unit < entry.size(); ++unit) {
            entry[unit] = QChar(qFromBigEndian<quint16>(data + pos + 2 * unit));
        }
        pos += int(length);
        history.append(entry);
    }
    return history;
}
