#pragma once

#include <QObject>

class FilterBar;
class HighlightModel;
class QAction;
class QSettings;
class QWidget;
class ReceiveView;

// Binds the tools for reading a busy stream to the view and to their actions: highlight
// rules, the line filter and the layout of hex mode. Keeps their choices in the store.
class ReadingTools : public QObject
{
    Q_OBJECT

public:
    struct Actions
    {
        QAction *highlight = nullptr;
        QAction *highlights = nullptr;
        QAction *filter = nullptr;
        QAction *hexDump = nullptr;
        QAction *hexGap = nullptr;
    };

    // The filter bar is made here, a child of `barParent`, for the window to place.
    ReadingTools(ReceiveView *view, HighlightModel *rules, const Actions &actions,
                 QWidget *barParent);

    FilterBar *filterBar() const { return bar; }
    void restore(const QSettings &store);
    void save(QSettings *store) const;

private:
    void applyRules();
    void editRules();
    void chooseGap();

    ReceiveView *view = nullptr;
    HighlightModel *rules = nullptr;
    Actions actions;
    FilterBar *bar = nullptr;
};
