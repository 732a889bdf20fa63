#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QStringList>

// The send history, most recent first, each command once; the send line's drop-down list
// shows it as it stands.
class CommandHistory : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit CommandHistory(QObject *parent = nullptr);

    const QStringList &entries() const { return list; }
    void setEntries(const QStringList &entries);
    // Puts `command` first, taking it from where it stood.
    void add(const QString &command);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QStringList list;
};

// The send history as it is stored: a QDataStream string list (Qt 5, big-endian) in Base64.
QByteArray encodeCommandHistory(const QStringList &history);

// Reads what it can: a damaged or cut-off value gives the entries before the damage.
// The stored count is never trusted for allocation, so no value can exhaust memory.
QStringList decodeCommandHistory(const QByteArray &base64);
