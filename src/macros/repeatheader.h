#pragma once

#include <QHeaderView>

#include <functional>

// The macro table's row headers, for one window: a macro shows as repeating in the window
// that repeats it, and greyed in the others while another window repeats it.
class RepeatHeader : public QHeaderView
{
    Q_OBJECT

public:
    enum Mark { Idle, RepeatsHere, RepeatsElsewhere };

    // `repeatsHere(row)` tells whether this window repeats the macro in `row`.
    RepeatHeader(std::function<bool(int row)> repeatsHere, QWidget *parent = nullptr);

    Mark mark(int row) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    std::function<bool(int)> repeatsHere;
};
