/*
 * Paints each row header of the macro table as one centred icon, picked by mark() from two
 * sources: this window's own callback and the `active` flag in the shared model.
 */
#include "repeatheader.h"

#include "macrosviewmodel.h"

#include <QIcon>
#include <QPainter>
#include <QStyleOptionHeader>

RepeatHeader::RepeatHeader(std::function<bool(int)> repeatsHere, QWidget *parent)
    : QHeaderView(Qt::Vertical, parent)
    , repeatsHere(std::move(repeatsHere))
{
}

RepeatHeader::Mark RepeatHeader::mark(int row) const
{
    // Asked before the shared flag, which is also set for a macro this window repeats and would
    // grey it here.
    if (repeatsHere(row)) {
        return RepeatsHere;
    }
    // The shared list marks a macro that repeats in any window.
    const auto *macros = qobject_cast<const MacrosViewModel *>(model());
    return macros && row >= 0 && row < macros->macros.size() && macros->macros.at(row).active
        ? RepeatsElsewhere
        : Idle;
}

void RepeatHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid()) {
        return;
    }
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = logicalIndex;
    option.orientation = Qt::Vertical;
    option.iconAlignment = Qt::AlignCenter;
    const Mark shown = mark(logicalIndex);
    const QIcon icon(shown == Idle ? QStringLiteral(":/icons/img/macropassive.png")
                                   : QStringLiteral(":/icons/img/macroactive.png"));
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, &option, this);
    // The greyed pixmap is baked into a new icon, because the style picks the icon mode from the
    // header's own enabled state, not per row.
    option.icon = QIcon(icon.pixmap(QSize(side, side),
                                    shown == RepeatsElsewhere ? QIcon::Disabled : QIcon::Normal));
    painter->save();
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();
}
