#include "windowfit.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>

void fitToScreen(QMainWindow *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    // The frame is not known before the window is shown: room for a title bar and borders.
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int border = 2 * window->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize room = available.size() - QSize(border, title + border);
    if (window->width() <= room.width() && window->height() <= room.height()) {
        return;
    }
    QRect frame(QPoint(), window->size().boundedTo(room).expandedTo(window->minimumSize()));
    frame.moveCenter(available.center());
    window->setGeometry(frame);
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
