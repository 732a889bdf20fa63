/*
 * Text counts as a rate only if toInt() and the anchored pattern both accept it: "+9600" gives 0.
 */
#include "baudrate.h"

#include <QRegularExpression>

const QString baudRatePattern = QStringLiteral("[1-9][0-9]{0,9}");

int baudRate(const QString &text)
{
    static const QRegularExpression rate(QRegularExpression::anchoredPattern(baudRatePattern));
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && rate.match(text).hasMatch() ? value : 0;
}
