#pragma once

#include <QComboBox>

// Lists the serial ports; the first word of the current text names the chosen port.
class SerialCombo : public QComboBox
{
    Q_OBJECT

public:
    explicit SerialCombo(QWidget *parent = nullptr);

    QString portWord() const;
    QString portPath() const;
    void selectPort(const QString &name);

public slots:
    void refresh();

private:
    void fill(const QString &keepPort);
};
