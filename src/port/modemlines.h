#pragma once

#include "port.h"

#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

// The modem lines the device drives (CTS, DSR, DCD, RI) as four marks for the status bar,
// read a few times a second while the port is open, or when the port reports a change
// (at most 20 times a second, however fast the changes come).
// Greyed while closed or when the driver cannot tell (a pseudo-terminal cannot): then
// nothing is read until the next open.
class ModemLines : public QWidget
{
    Q_OBJECT

public:
    // Fills in the lines; false when the driver could not report them.
    using Reader = std::function<bool(Port::ModemLineSet &lines)>;

    explicit ModemLines(QWidget *parent = nullptr);

    void setReader(Reader reader);
    // Polls while `poll`; otherwise reads when refresh() is called.
    void start(bool poll = true);
    // Greys the marks; `why` becomes their tooltip until the next start.
    void stop(const QString &why = QString());
    void refresh();

private:
    void readLines();
    void showLines(Port::ModemLineSet lines, bool known);
    void explain(const QString &why);

    Reader reader;
    QTimer *refreshTimer = nullptr;
    QTimer *settleTimer = nullptr;
    bool refreshDue = false;
    QList<QPair<QLabel *, Port::ModemLine>> marks;
    QString usualTip;
};
