/*
 * Keeps an ordered list of highlight rules and shows it as a table, one rule a row. setData()
 * changes one cell, while setRules(), append(), removeRule() and moveDown() change rows; a change
 * made through them ends in rulesChanged(), after the signals that views need to follow it. The
 * order counts, since Highlighter lets the first matching rule decide. A pattern that cannot be
 * used stays in the list, marked with the reason that Highlighter::problem() gives. read() and
 * write() are static and work on a settings store, not on the list.
 */
#include "highlightmodel.h"

#include <QBrush>
#include <QColor>
#include <QPixmap>
#include <QSettings>

HighlightModel::HighlightModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int HighlightModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : list.size(); // a table's cells have no children
}

int HighlightModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HighlightModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= list.size()) {
        return {};
    }
    const HighlightRule &rule = list.at(index.row());
    switch (index.column()) {
    case On:
        return role == Qt::CheckStateRole ? QVariant(rule.enabled ? Qt::Checked : Qt::Unchecked)
                                          : QVariant();
    case Expression: {
        // Worked out anew for each role asked of this cell, so the marks follow an edit at once
        // with no state to keep in step.
        const QString problem = Highlighter::problem(rule.pattern);
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            return rule.pattern;
        }
        if (role == Qt::ToolTipRole) {
            return problem.isEmpty()
                ? tr("Lines this regular expression matches take the rule's colour; lines "
                     "longer than %1 characters are not looked at")
                      .arg(Highlighter::maxLineLength)
                : problem + tr(": the rule is not used");
        }
        if (role == Qt::ForegroundRole && !problem.isEmpty()) {
            return QBrush(QColor(0xcc, 0, 0));
        }
        // A view's default delegate paints a colour given as decoration as a small swatch, so a
        // bad pattern shows one beside its text.
        if (role == Qt::DecorationRole && !problem.isEmpty()) {
            return QColor(0xcc, 0, 0);
        }
        return {};
    }
    case Colour:
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            return rule.colour.name();
        }
        if (role == Qt::DecorationRole) {
            return rule.colour;
        }
        if (role == Qt::ToolTipRole) {
            return tr("Double-click to choose the colour");
        }
        return {};
    case WholeLine:
        if (role == Qt::CheckStateRole) {
            return rule.wholeLine ? Qt::Checked : Qt::Unchecked;
        }
        if (role == Qt::ToolTipRole) {
            return tr("Checked: the whole line takes the colour; unchecked: the matches only");
        }
        return {};
    default:
        return {};
    }
}

QVariant HighlightModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        // The base class numbers the rows from 1, which shows the order in which the rules are
        // tried.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case On:
        return tr("On");
    case Expression:
        return tr("Expression");
    case Colour:
        return tr("Colour");
    case WholeLine:
        return tr("Whole line");
    default:
        return {};
    }
}

Qt::ItemFlags HighlightModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // An invalid index has column -1 and so gains no flag here. Colour gets no edit flag: its cell
    // opens no text editor, and the colour arrives through setData() from code.
    if (index.column() == On || index.column() == WholeLine) {
        flags |= Qt::ItemIsUserCheckable;
    } else if (index.column() == Expression) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool HighlightModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= list.size()) {
        return false;
    }
    HighlightRule &rule = list[index.row()];
    if (index.column() == On && role == Qt::CheckStateRole) {
        // The value is a Qt::CheckState, where Checked is 2; a partial check, 1, counts as off.
        rule.enabled = value.toInt() == Qt::Checked;
    } else if (index.column() == WholeLine && role == Qt::CheckStateRole) {
        rule.wholeLine = value.toInt() == Qt::Checked;
    } else if (index.column() == Expression && role == Qt::EditRole) {
        // A pattern that cannot be used is stored too, so the user can go on correcting it; data()
        // marks it meanwhile.
        rule.pattern = value.toString();
    } else if (index.column() == Colour && role == Qt::EditRole) {
        const QColor colour(value.value<QColor>());
        if (!colour.isValid()) {
            return false;
        }
        rule.colour = colour;
    } else {
        return false;
    }
    emit dataChanged(index, index);
    emit rulesChanged();
    return true;
}

void HighlightModel::setRules(const QVector<HighlightRule> &rules)
{
    // Equal rules leave the rows alone, so a view keeps its selection and nobody hears of a
    // change. Two empty lists end here as well.
    if (rules == list) {
        return;
    }
    // Both halves need their guard: for an empty list the last row would be -1, a range that the
    // begin calls do not accept. Between them the model is a valid empty table, and rulesChanged()
    // waits until the new rules are in.
    if (!list.isEmpty()) {
        beginRemoveRows({}, 0, list.size() - 1);
        list.clear();
        endRemoveRows();
    }
    if (!rules.isEmpty()) {
        beginInsertRows({}, 0, rules.size() - 1);
        list = rules;
        endInsertRows();
    }
    emit rulesChanged();
}

void HighlightModel::append(const HighlightRule &rule)
{
    // The new row's number is the size before the append: with 3 rules it is row 3. The begin call
    // has to come before the list changes.
    beginInsertRows({}, list.size(), list.size());
    list.append(rule);
    endInsertRows();
    emit rulesChanged();
}

void HighlightModel::removeRule(int row)
{
    if (row < 0 || row >= list.size()) {
        return;
    }
    beginRemoveRows({}, row, row);
    list.removeAt(row);
    endRemoveRows();
    emit rulesChanged();
}

void HighlightModel::moveDown(int row)
{
    if (row < 0 || row + 1 >= list.size()) {
        return;
    }
    // The next row moves up in front of this one, since Qt counts the destination as the row to
    // insert before. For row 2, row 3 goes before row 2; the rule that was in row 2 ends in row 3,
    // and a selection on it follows.
    beginMoveRows({}, row + 1, row + 1, {}, row);
    list.move(row + 1, row);
    endMoveRows();
    emit rulesChanged();
}

QVector<HighlightRule> HighlightModel::read(QSettings &store)
{
    // A stored size of 0 is a list that the user emptied and gives no rules; only a missing size
    // brings the presets.
    if (!store.contains(QStringLiteral("highlights/size"))) {
        return Highlighter::logLevels();
    }
    QVector<HighlightRule> rules;
    const int size = store.beginReadArray(QStringLiteral("highlights"));
    for (int i = 0; i < size; ++i) {
        store.setArrayIndex(i);
        HighlightRule rule;
        rule.pattern = store.value(QStringLiteral("pattern")).toString();
        rule.colour = QColor(store.value(QStringLiteral("colour")).toString());
        if (!rule.colour.isValid()) {
            // Highlighter skips a rule without a valid colour, so a missing or unreadable one
            // becomes red and the rule stays in use.
            rule.colour = Qt::red;
        }
        rule.wholeLine = store.value(QStringLiteral("wholeline"), true).toBool();
        rule.enabled = store.value(QStringLiteral("enabled"), true).toBool();
        rules.append(rule);
    }
    store.endArray();
    return rules;
}

void HighlightModel::write(QSettings *store, const QVector<HighlightRule> &rules)
{
    // Clears the old entries first: going from 5 rules to 3 would otherwise leave the keys of the
    // last two in the store.
    store->remove(QStringLiteral("highlights"));
    store->beginWriteArray(QStringLiteral("highlights"), rules.size());
    for (int i = 0; i < rules.size(); ++i) {
        store->setArrayIndex(i);
        store->setValue(QStringLiteral("pattern"), rules.at(i).pattern);
        // The name has the form #rrggbb, which read() can parse; it carries no alpha.
        store->setValue(QStringLiteral("colour"), rules.at(i).colour.name());
        store->setValue(QStringLiteral("wholeline"), rules.at(i).wholeLine);
        store->setValue(QStringLiteral("enabled"), rules.at(i).enabled);
    }
    store->endArray();
    // An empty array leaves no size behind, and the next start would bring the presets back.
    store->setValue(QStringLiteral("highlights/size"), rules.size());
}
