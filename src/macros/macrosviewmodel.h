#pragma once

#include "macro.h"

#include <QAbstractTableModel>
#include <QList>

// Owns the macro list; the main window reads and writes `macros` by row.
class MacrosViewModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, SendColumn, ColumnCount };

    explicit MacrosViewModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QList<Macro_t> macros;

signals:
    void updated();

public slots:
    void newMacro();
    void newMacro(const Macro_t &macro);
    void deleteSelected(int from, int to);

public:
    // Appends all at once: one insertion and one updated(), so restoring N macros is linear.
    void appendMacros(const QList<Macro_t> &list);
};
