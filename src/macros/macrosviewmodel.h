#pragma once

#include "macro.h"

#include <QAbstractTableModel>
#include <QList>

// Owns the macro list. Every change through the setters is announced to the views; the
// setters of a row that does not exist do nothing.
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
    // Removes the rows named, in any order; duplicates and rows that do not exist are
    // passed over. Each run of adjacent rows goes in one removal, the bottom run first, so
    // the runs still to go keep their row numbers.
    void deleteRows(QList<int> rows);

public:
    // Appends all at once: one insertion and one updated(), so restoring N macros is linear.
    void appendMacros(const QList<Macro_t> &list);

    void setName(int row, const QString &name);
    void setMacroData(int row, const QString &data);
    // Also emits updated(), which the shortcuts follow.
    void setKeys(int row, const QKeySequence &keys);
    void setInterval(int row, int interval);
    // Shown as the row's header icon.
    void setActive(int row, bool active);
    // The rows whose macro has these keys, top down; none for an empty sequence.
    QList<int> rowsWithKeys(const QKeySequence &keys) const;

private:
    void removeRun(int first, int last);
    template<typename T>
    bool setField(int row, T Macro_t::*field, const T &value);
};
