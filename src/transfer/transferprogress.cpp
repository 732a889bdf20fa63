/*
 * Shows a transfer's byte count, rate and retries in a dialog. restart() clears the figures for a
 * new file and starts a half-second timer; showProgress() stores the latest figures and redraws
 * unless it did so under 100 ms ago. The timer and setNote() redraw by passing the stored figures
 * back to showProgress().
 */
#include "transferprogress.h"

#include <QLocale>
#include <QTimer>

TransferProgress::TransferProgress(QWidget *parent)
    : QProgressDialog(parent)
    , refreshTimer(new QTimer(this))
{
    // The bar counts in thousandths, so its int range does not depend on the file size.
    setRange(0, 1000);
    setMinimumDuration(0);
    // With these on, reaching 1000 would reset and hide the dialog.
    setAutoClose(false);
    setAutoReset(false);
    refreshTimer->setInterval(500);
    connect(refreshTimer, &QTimer::timeout, this, &TransferProgress::refresh);
    clock.start();
}

void TransferProgress::restart(const QString &fileName)
{
    name = fileName;
    done = 0;
    total = 0;
    clock.start();
    rate.restart(0);
    lastShown = -1;
    refreshTimer->start();
}

void TransferProgress::showProgress(qint64 bytes, qint64 size, int tries)
{
    if (!refreshTimer->isActive()) {
        refreshTimer->start();
    }
    done = bytes;
    total = size;
    retries = tries;
    // A fast port reports every few kilobytes; the label changes ten times a second.
    const qint64 now = clock.elapsed();
    // The last figures of a file of known size are drawn even within the 100 ms; skipped ones are
    // already stored for the next tick.
    if (lastShown >= 0 && now - lastShown < 100 && (total < 0 || done < total)) {
        return;
    }
    lastShown = now;
    rate.record(now, done);
    const QLocale locale;
    QString text = rate.stalled(now)
        ? tr("stalled")
        : tr("%1/s").arg(locale.formattedDataSize(rate.bytesPerSecond(now)));
    if (total > 0) {
        text = tr("%1 of %2 bytes (%3 %), %4")
                   .arg(locale.toString(done), locale.toString(total))
                   .arg(done * 100 / total)
                   .arg(text);
        setValue(int(done * 1000 / total));
    } else {
        text = tr("%1 bytes, %2").arg(locale.toString(done), text);
    }
    if (retries > 0) {
        text += retries == 1 ? tr(", 1 retry") : tr(", %1 retries").arg(locale.toString(retries));
    }
    if (!name.isEmpty()) {
        text = name + QStringLiteral(": ") + text;
    }
    setLabelText(note.isEmpty() ? text : text + QLatin1Char('\n') + note);
}

void TransferProgress::setNote(const QString &text)
{
    if (text != note) {
        note = text;
        // -1 gets the new note past the 100 ms limit.
        lastShown = -1;
        showProgress(done, total, retries);
    }
}

void TransferProgress::refresh()
{
    showProgress(done, total, retries);
}
