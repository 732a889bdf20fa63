#pragma once

#include "highlighter.h"

#include <QDialog>

class HighlightModel;
class QTableView;

// Edits a copy of the highlight rules; OK hands them back through rules().
class HighlightDialog : public QDialog
{
    Q_OBJECT

public:
    explicit HighlightDialog(const QVector<HighlightRule> &rules, QWidget *parent = nullptr);
    QVector<HighlightRule> rules() const;

private:
    void chooseColour(const QModelIndex &index);
    void move(int by);
    int currentRow() const;

    HighlightModel *model = nullptr;
    QTableView *tvHighlights = nullptr;
};
