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

// Starts listing the serial ports on a thread of its own; the first SerialCombo takes that
// list instead of listing them itself. Called before the application object exists, so the
// listing (a walk through every tty the system has) runs alongside the rest of start-up.
void prefetchSerialPorts();
