#pragma once

#include "highlighter.h"

#include <QAbstractTableModel>
#include <QVector>

class QSettings;

// The highlight rules as a table: on/off, expression, colour and whether the whole line takes
// the colour. A rule whose expression cannot be used says why and is not used.
class HighlightModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { On, Expression, Colour, WholeLine, ColumnCount };

    explicit HighlightModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    const QVector<HighlightRule> &rules() const { return list; }
    void setRules(const QVector<HighlightRule> &rules);
    void append(const HighlightRule &rule);
    void removeRule(int row);
    // Swaps the rule with the one after it.
    void moveDown(int row);

    // The rules under the key "highlights"; the Log levels rules while the key is absent.
    static QVector<HighlightRule> read(QSettings &store);
    static void write(QSettings *store, const QVector<HighlightRule> &rules);

signals:
    void rulesChanged();

private:
    QVector<HighlightRule> list;
};
