/*
 * Lets the user edit a list of highlight rules in a table. The rules given to the constructor go
 * into a HighlightModel, the buttons and the colour chooser change that model, and rules() reads
 * it back. OK and Cancel only close the dialog with a different result and leave the model as it
 * is, so the caller has to check the result before it uses rules().
 */
#include "highlightdialog.h"

#include "highlightmodel.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

HighlightDialog::HighlightDialog(const QVector<HighlightRule> &rules, QWidget *parent)
    : QDialog(parent)
    , model(new HighlightModel(this))
    , tvHighlights(new QTableView(this))
{
    setObjectName(QStringLiteral("highlightDialog"));
    setWindowTitle(tr("Highlight Rules"));
    model->setRules(rules);
    tvHighlights->setObjectName(QStringLiteral("tvHighlights"));
    tvHighlights->setModel(model);
    tvHighlights->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, as removing and moving work on the current row alone.
    tvHighlights->setSelectionMode(QAbstractItemView::SingleSelection);
    // Needs the model set above: until then the header has no such section.
    tvHighlights->horizontalHeader()->setSectionResizeMode(HighlightModel::Expression,
                                                           QHeaderView::Stretch);
    tvHighlights->verticalHeader()->hide();

    auto *pbHighlightAdd = new QPushButton(tr("Add"), this);
    pbHighlightAdd->setObjectName(QStringLiteral("pbHighlightAdd"));
    pbHighlightAdd->setToolTip(tr("Add a rule at the end"));
    auto *pbHighlightRemove = new QPushButton(tr("Remove"), this);
    pbHighlightRemove->setObjectName(QStringLiteral("pbHighlightRemove"));
    pbHighlightRemove->setToolTip(tr("Remove the selected rule"));
    auto *pbHighlightUp = new QPushButton(tr("Up"), this);
    pbHighlightUp->setObjectName(QStringLiteral("pbHighlightUp"));
    pbHighlightUp->setToolTip(tr("Try the selected rule earlier: the first rule that matches "
                                 "a line decides its colour"));
    auto *pbHighlightDown = new QPushButton(tr("Down"), this);
    pbHighlightDown->setObjectName(QStringLiteral("pbHighlightDown"));
    pbHighlightDown->setToolTip(tr("Try the selected rule later"));
    auto *pbHighlightPresets = new QPushButton(tr("Presets"), this);
    pbHighlightPresets->setObjectName(QStringLiteral("pbHighlightPresets"));
    // The button is made the parent because setMenu() does not take ownership of the menu.
    auto *presets = new QMenu(pbHighlightPresets);
    QAction *logLevels = presets->addAction(tr("Log Levels"));
    logLevels->setObjectName(QStringLiteral("actionPresetLogLevels"));
    logLevels->setToolTip(tr("Replace the rules with the built-in ones for log levels"));
    // With a menu set, a click opens it, so this button needs no clicked connection below.
    pbHighlightPresets->setMenu(presets);
    auto *bbHighlights =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bbHighlights->setObjectName(QStringLiteral("bbHighlights"));

    // Made without a parent; each inner layout gets its owner when it is added to the one around
    // it.
    auto *buttons = new QVBoxLayout;
    for (QPushButton *button : {pbHighlightAdd, pbHighlightRemove, pbHighlightUp,
                                pbHighlightDown, pbHighlightPresets}) {
        buttons->addWidget(button);
    }
    // Takes the spare height, which keeps the buttons together at the top.
    buttons->addStretch();
    auto *table = new QHBoxLayout;
    table->addWidget(tvHighlights, 1);
    table->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(tr("The first rule that matches a line decides its colour. A line "
                               "longer than %1 characters is not highlighted.")
                                .arg(Highlighter::maxLineLength),
                            this);
    // Without wrapping, the long hint would dictate how narrow the dialog can get.
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addLayout(table, 1);
    layout->addWidget(bbHighlights);
    resize(640, 400);

    connect(pbHighlightAdd, &QAbstractButton::clicked, this, [this] {
        // The new rule has no text yet, so its cell is opened for editing at once. It is the last
        // row: after three rules, row 3. Being made current first, it is also the one that Remove,
        // Up and Down act on next.
        model->append({QString(), QColor(0xd0, 0x20, 0x20), true, true});
        const QModelIndex added = model->index(model->rowCount() - 1, HighlightModel::Expression);
        tvHighlights->setCurrentIndex(added);
        tvHighlights->edit(added);
    });
    connect(pbHighlightRemove, &QAbstractButton::clicked, this,
            [this] { model->removeRule(currentRow()); });
    connect(pbHighlightUp, &QAbstractButton::clicked, this, [this] { move(-1); });
    connect(pbHighlightDown, &QAbstractButton::clicked, this, [this] { move(1); });
    // Replaces the whole list, edits made in this dialog included, and does not ask first.
    connect(logLevels, &QAction::triggered, this,
            [this] { model->setRules(Highlighter::logLevels()); });
    // Comes for a double click in any column; chooseColour() picks out its own.
    connect(tvHighlights, &QAbstractItemView::doubleClicked, this,
            &HighlightDialog::chooseColour);
    connect(bbHighlights, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bbHighlights, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Gives the rules as they stand in the model, after Cancel too.
QVector<HighlightRule> HighlightDialog::rules() const
{
    return model->rules();
}

int HighlightDialog::currentRow() const
{
    const QModelIndex current = tvHighlights->currentIndex();
    // The invalid index of a table without a current cell becomes -1, which move() checks for.
    return current.isValid() ? current.row() : -1;
}

void HighlightDialog::move(int by)
{
    const int row = currentRow();
    const int other = row + by;
    // The first test is needed on its own: with no current row, Down gives -1 + 1 = 0, which would
    // pass the other two.
    if (row < 0 || other < 0 || other >= model->rowCount()) {
        return;
    }
    // Moving a rule up is moving the one above it down: for row 3 and -1 the smaller of 3 and 2 is
    // passed, so one operation of the model serves both directions.
    model->moveDown(qMin(row, other));
    // The current cell follows the rule to its new row and keeps its column, so pressing the
    // button again moves the same rule further.
    tvHighlights->setCurrentIndex(model->index(other, tvHighlights->currentIndex().column()));
}

void HighlightDialog::chooseColour(const QModelIndex &index)
{
    if (index.column() != HighlightModel::Colour) {
        return;
    }
    // The chooser opens with the colour the cell shows now.
    const QColor colour = QColorDialog::getColor(index.data(Qt::DecorationRole).value<QColor>(),
                                                 this, tr("Highlight Colour"));
    // A cancelled chooser returns an invalid colour, and the rule then keeps the one it has.
    if (colour.isValid()) {
        model->setData(index, colour, Qt::EditRole);
    }
}
