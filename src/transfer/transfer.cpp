/*
 * Keeps the progress, retry count and messages that the transfer protocols share, and ends a
 * transfer. A file is announced by beginFile() and then moved on by advance(), which sends out the
 * counts kept here. Cancelling and aborting both end in finish(), which acts only while the
 * transfer runs.
 */
#include "transfer.h"

#include "xmodemframe.h"

#include <QLocale>

Transfer::Transfer(Protocol protocol, QObject *parent)
    : QObject(parent)
    , kind(protocol)
{
}

QString Transfer::protocolName() const
{
    switch (kind) {
    case Xmodem:
    case Xmodem1k:
        return QStringLiteral("XMODEM");
    case Ymodem:
        return QStringLiteral("YMODEM");
    case Zmodem:
        break;
    }
    return QStringLiteral("ZMODEM");
}

void Transfer::cancel()
{
    finish(Cancelled);
}

void Transfer::abort(const QString &reason)
{
    // Must be set before finish(), which would otherwise send the cancel sequence to a line that
    // is gone.
    lineGone = true;
    finish(Failed, reason);
}

void Transfer::beginFile(const QString &name, qint64 size)
{
    currentName = name;
    currentSize = size;
    currentDone = 0;
    emit fileStarted(name, size);
    emit progressed(0, size);
}

void Transfer::advance(qint64 done)
{
    currentDone = done;
    emit progressed(done, currentSize);
}

void Transfer::advance(qint64 done, qint64 size)
{
    // The size goes first, so that the signal sent by advance() already carries it.
    currentSize = size;
    advance(done);
}

void Transfer::countRetry()
{
    emit retried(++retryCount);
}

void Transfer::reportFile(bool sent, const QString &name, qint64 bytes)
{
    // One arg() call fills all places at once, so a file name containing "%2" stays as it is.
    emit message((sent ? QStringLiteral("Sent %1 with %2: %3 bytes")
                       : QStringLiteral("Received %1 with %2: %3 bytes"))
                     .arg(name, protocolName(), QLocale().toString(bytes)));
}

void Transfer::finish(Outcome outcome, const QString &reason)
{
    if (!running) {
        return;
    }
    // Cleared before any signal goes out, so a slot that calls cancel() in answer returns at once
    // instead of ending the transfer twice.
    running = false;
    error = reason;
    // The device is told only when this side breaks off, not after Done or its own cancel.
    if ((outcome == Cancelled || outcome == Failed) && !lineGone) {
        emit output(cancelSequence());
    }
    stopped(outcome);
    const QLocale locale;
    switch (outcome) {
    case Done:
        break;
    case Cancelled:
        if (currentName.isEmpty()) {
            emit message(QStringLiteral("%1 cancelled").arg(protocolName()));
        } else {
            // A negative size means it is unknown: 500 bytes done give "500", but "500 of 800"
            // when the size is 800.
            const QString done = currentSize < 0
                ? locale.toString(currentDone)
                : QStringLiteral("%1 of %2").arg(locale.toString(currentDone),
                                                 locale.toString(currentSize));
            emit message((sending ? QStringLiteral("Sending %1 with %2 cancelled after %3 bytes")
                                  : QStringLiteral("Receiving %1 with %2 cancelled after %3 bytes"))
                             .arg(currentName, protocolName(), done));
        }
        break;
    case CancelledByDevice:
        emit message(QStringLiteral("%1 cancelled by the device").arg(protocolName()));
        break;
    case Failed:
        emit message(QStringLiteral("%1 failed: %2").arg(protocolName(), reason));
        break;
    }
    emit finished(outcome);
}

QString Transfer::noAnswer(int ms)
{
    // Dividing by 1000.0 keeps fractions: 2500 ms become 2.5 s, not 2.
    return QStringLiteral("no answer for %1 s").arg(QLocale().toString(ms / 1000.0));
}

QByteArray Transfer::cancelSequence()
{
    return QByteArray(8, Xmodem::CAN);
}
