#pragma once

#include <QWidget>

class QAbstractButton;
class QToolButton;

// The "S" button that sits in a macro's row of the table.
class MacroWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MacroWidget(QWidget *parent = nullptr);

signals:
    void setActive(bool);
    void send();

public slots:
    void setActiveChanged(bool active);

private:
    QAbstractButton *activeButton = nullptr;
    QToolButton *sendButton = nullptr;
};
