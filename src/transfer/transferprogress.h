#pragma once

#include "transferrate.h"

#include <QElapsedTimer>
#include <QProgressDialog>

class QTimer;

// The progress of bytes moving over the line: how many of how many, the rate over the last
// seconds ("stalled" once nothing moves), and the tries again when there were any. A device
// that reads nothing reports no progress, so the label is refreshed by a timer as well.
class TransferProgress : public QProgressDialog
{
    Q_OBJECT

public:
    explicit TransferProgress(QWidget *parent = nullptr);

    // A new file: the rate starts again. `name` goes in front of the figures when given.
    void restart(const QString &name = QString());
    // `total` is -1 while it is not known.
    void showProgress(qint64 done, qint64 total, int retries = 0);
    // A line under the figures, such as what the send waits for.
    void setNote(const QString &text);

private:
    void refresh();

    QString name;
    QString note;
    qint64 done = 0;
    qint64 total = 0;
    int retries = 0;
    QElapsedTimer clock;
    TransferRate rate;
    qint64 lastShown = -1;
    QTimer *refreshTimer = nullptr;
};
