#include "windowfit.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace {

// Fits the window when it is first shown: only then does its layout know its smallest size.
class ScreenFit : public QObject
{
public:
    explicit ScreenFit(QWidget *window) : QObject(window) { window->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *window = static_cast<QWidget *>(watched);
            window->removeEventFilter(this);
            fit(window);
            // The dock and the status bar settle their sizes once the window shows, and the
            // smallest window may then be wider: once more when they have.
            QTimer::singleShot(0, this, [this, window] {
                fit(window);
                deleteLater();
            });
        }
        return false;
    }

private:
    static void fit(QWidget *window)
    {
        const QScreen *screen = window->screen();
        if (!screen) {
            return;
        }
        const QRect available = screen->availableGeometry();
        // The frame is not known before the window is mapped: room for a title bar and borders.
        const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
        const int borders = 16;
        const QSize room = available.size() - QSize(borders, title + borders);
        if (window->width() <= room.width() && window->height() <= room.height()) {
            return;
        }
        const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
        // In the middle, or at the left and top edge when even the smallest window is too large.
        const QPoint origin(qMax(0, (available.width() - size.width()) / 2),
                            qMax(0, (available.height() - size.height() + title) / 2));
        QPoint place = available.topLeft() + origin;
        // A second window fitted the same way would lie exactly on the first and hide it.
        const auto windows = QApplication::topLevelWidgets();
        for (int step = 0; step < 20; ++step) {
            const bool covers = std::any_of(windows.cbegin(), windows.cend(), [&](QWidget *o) {
                return o != window && o->isVisible() && o->geometry().topLeft() == place
                    && o->metaObject() == window->metaObject();
            });
            if (!covers) {
                break;
            }
            place += QPoint(32, 32);
        }
        window->setGeometry(QRect(place, size));
    }
};

} // namespace

void fitToScreen(QMainWindow *window)
{
    new ScreenFit(window);
}

void setUsableMinimumSize(QPlainTextEdit *view, QComboBox *sendLine)
{
    const int lines = 5;
    const QMargins margins = view->contentsMargins();
    view->setMinimumHeight(lines * view->fontMetrics().lineSpacing() + margins.top()
                           + margins.bottom() + 2 * int(view->document()->documentMargin()));
    // The send line sizes itself by the window; this is what is left of it at the smallest.
    sendLine->setMinimumContentsLength(20);
    // The window's layout keeps the rest at its smallest size, the dock's too while it shows.
}

void chainTabOrder(const QList<QWidget *> &widgets)
{
    for (int i = 1; i < widgets.size(); ++i) {
        QWidget::setTabOrder(widgets.at(i - 1), widgets.at(i));
    }
}
