#include "escapes.h"

#include <QDebug>
#include <QRegularExpression>

QByteArray expandEscapes(QByteArray data)
{
    data.replace("\\n", "\n");
    data.replace("\\r", "\r");
    data.replace("\\t", "\t");

    // One quantifier only: with a nested one, a long run of digits that no dollar sign
    // closes backtracks until the matcher gives up, and every escape after it goes unsent.
    static const QRegularExpression hexBytes(QStringLiteral("\\$([0-9a-fA-F]+)\\$"));
    QRegularExpressionMatchIterator matches = hexBytes.globalMatch(QString::fromUtf8(data));
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QByteArray bytes = QByteArray::fromHex(match.captured(1).toLocal8Bit());
        qDebug() << bytes.toHex();
        qDebug() << data;
        data.replace(match.captured(0).toUtf8(), bytes);
        qDebug() << data;
        qDebug() << data;
    }
    return data;
}
