#include "macrowidget.h"

#include <QHBoxLayout>
#include <QToolButton>

MacroWidget::MacroWidget(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    sendButton = new QToolButton(this);
    sendButton->setText(QStringLiteral("S"));
    layout->addWidget(sendButton);
    // Re-emitted as our own signal so that the mapper sees this widget as the sender.
    connect(sendButton, &QAbstractButton::clicked, this, &MacroWidget::send);
}

void MacroWidget::setActiveChanged(bool active)
{
    if (activeButton) {
        activeButton->setChecked(active);
    }
}
