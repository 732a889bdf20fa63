#include "commandhistory.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

CommandHistory::CommandHistory(QObject *parent)
    : QAbstractListModel(parent)
{
}

void CommandHistory::setEntries(const QStringList &entries)
{
    beginResetModel();
    list = entries;
    endResetModel();
}

// A send moves one entry rather than making the list anew: with a long history, rebuilding
// the drop-down list's items took a second a command, and far longer once it had been shown.
void CommandHistory::add(const QString &command)
{
    const int row = list.indexOf(command);
    if (row < 0) {
        beginInsertRows(QModelIndex(), 0, 0);
        list.prepend(command);
        endInsertRows();
    } else if (list.lastIndexOf(command) != row) {
        // Only a store edited by hand holds a command twice.
        beginResetModel();
        list.removeAll(command);
        list.prepend(command);
        endResetModel();
    } else if (row > 0) {
        beginMoveRows(QModelIndex(), row, row, QModelIndex(), 0);
        list.move(row, 0);
        endMoveRows();
    }
}

int CommandHistory::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : list.size();
}

QVariant CommandHistory::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= list.size()
        || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return QVariant();
    }
    return list.at(index.row());
}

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
