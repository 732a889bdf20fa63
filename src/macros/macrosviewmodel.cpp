/*
 * Presents the macro list to table views and is the path by which edits reach it. Structural
 * changes are wrapped in Qt's begin and end calls, and updated() follows once the list and the row
 * count agree again. The field setters report through dataChanged() instead, and among them a
 * change of keys also emits updated(), because MacroSources assigns its shortcuts from the whole
 * list. Code that changes the public list directly has to send these signals itself.
 */
#include "macrosviewmodel.h"

#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>
#include <functional>

MacrosViewModel::MacrosViewModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int MacrosViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : macros.size(); // a table's cells have no children
}

int MacrosViewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MacrosViewModel::data(const QModelIndex &index, int role) const
{
    // The send column stays without text here, as MacroSources lays a button widget over each of
    // its cells.
    if (!index.isValid() || index.row() >= macros.size() || index.column() != NameColumn) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        return macros.at(index.row()).name;
    }
    return {};
}

bool MacrosViewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= macros.size()) {
        return false;
    }
    if (index.column() == NameColumn) {
        macros[index.row()].name = value.toString();
        // The view that committed the edit repaints itself, but other views and proxies
        // learn of it only this way.
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    }
    emit updated();
    return true;
}

QVariant MacrosViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section == NameColumn && role == Qt::DisplayRole) {
            return QStringLiteral("Name");
        }
        return {};
    }
    if (role != Qt::DecorationRole || section < 0 || section >= macros.size()) {
        return {};
    }
    const QString path = macros.at(section).active
                             ? QStringLiteral(":/icons/img/macroactive.png")
                             : QStringLiteral(":/icons/img/macropassive.png");
    // QPixmap(path) looks the file's date up on every call, and fitting the rows asks for
    // every row's header: keyed by the bare path, a thousand macros stay quick.
    QPixmap pixmap;
    if (!QPixmapCache::find(path, &pixmap)) {
        pixmap.load(path);
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}

Qt::ItemFlags MacrosViewModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags; // the root is no cell; Qt's views and testers expect nothing here
    }
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

void MacrosViewModel::newMacro()
{
    Macro_t macro;
    macro.name = QStringLiteral("<Name>");
    macro.data = QStringLiteral("<Data>");
    newMacro(macro);
}

void MacrosViewModel::newMacro(const Macro_t &macro)
{
    // Taken before the append, so it is the new macro's row: with 3 macros present, row 3 is
    // announced and then filled.
    const int row = macros.size();
    beginInsertRows({}, row, row);
    macros.append(macro);
    endInsertRows();
    emit updated();
}

void MacrosViewModel::deleteSelected(int from, int to)
{
    // Bounds outside the list are clamped: with 4 macros, -2 to 9 becomes 0 to 3. In an empty list
    // `to` becomes -1, so nothing is removed.
    from = qMax(from, 0);
    to = qMin(to, macros.size() - 1);
    if (from <= to) {
        removeRun(from, to);
    }
    emit updated();
}

void MacrosViewModel::deleteRows(QList<int> rows)
{
    const int count = macros.size();
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [count](int row) { return row < 0 || row >= count; }),
               rows.end());
    // Runs go from the bottom up, so a removal leaves the row numbers still waiting valid. With 8
    // macros, rows 2, 5, 3, 3, 9 lose the 9 and sort to 5, 3, 3, 2; row 5 goes first, then rows 2
    // to 3 as one run.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int i = 0; i < rows.size();) {
        const int last = rows.at(i);
        int first = last;
        // A duplicate or the next row up extends the run.
        while (++i < rows.size() && rows.at(i) >= first - 1) {
            first = rows.at(i);
        }
        removeRun(first, last);
    }
    emit updated();
}

void MacrosViewModel::appendMacros(const QList<Macro_t> &list)
{
    // An empty list would announce a last row before the first, which beginInsertRows() does not
    // accept.
    if (list.isEmpty()) {
        return;
    }
    beginInsertRows({}, macros.size(), macros.size() + list.size() - 1);
    macros.append(list);
    endInsertRows();
    emit updated();
}

// Both ends are inclusive and must lie within the list: the callers clamp or filter them first.
void MacrosViewModel::removeRun(int first, int last)
{
    beginRemoveRows({}, first, last);
    macros.erase(macros.begin() + first, macros.begin() + last + 1);
    endRemoveRows();
}

// True when the value changed; the whole row is reported, as proxies may show any field.
template<typename T>
bool MacrosViewModel::setField(int row, T Macro_t::*field, const T &value)
{
    // An equal value sends no signal, so a view that writes back what it was just shown starts no
    // loop.
    if (row < 0 || row >= macros.size() || macros.at(row).*field == value) {
        return false;
    }
    macros[row].*field = value;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return true;
}

void MacrosViewModel::setName(int row, const QString &name)
{
    setField(row, &Macro_t::name, name);
}

void MacrosViewModel::setMacroData(int row, const QString &data)
{
    setField(row, &Macro_t::data, data);
}

void MacrosViewModel::setKeys(int row, const QKeySequence &keys)
{
    if (setField(row, &Macro_t::keys, keys)) {
        emit updated();
    }
}

void MacrosViewModel::setInterval(int row, int interval)
{
    // A repeat timer already running keeps its old period, since MacroSources::setRepeat() reads
    // the interval only when it starts one.
    setField(row, &Macro_t::interval, interval);
}

void MacrosViewModel::setActive(int row, bool active)
{
    if (row < 0 || row >= macros.size() || macros.at(row).active == active) {
        return;
    }
    macros[row].active = active;
    // The flag shows only as the icon in the row's header, so the header is reported and not the
    // cells.
    emit headerDataChanged(Qt::Vertical, row, row);
}

QList<int> MacrosViewModel::rowsWithKeys(const QKeySequence &keys) const
{
    QList<int> rows;
    // Macros without keys do not count as sharing them. Otherwise the rows come in ascending
    // order, so the first is the one whose shortcut MacroSources keeps live.
    if (keys.isEmpty()) {
        return rows;
    }
    for (int row = 0; row < macros.size(); ++row) {
        if (macros.at(row).keys == keys) {
            rows << row;
        }
    }
    return rows;
}
