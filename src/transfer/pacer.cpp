#include "pacer.h"

#include <QIODevice>
#include <QSettings>
#include <QTimer>

namespace {

// A value from the store, or the default when it is no number in range.
int storedNumber(const QSettings &store, const QString &key, int low, int high, int fallback)
{
    bool ok = false;
    const int value = store.value(key).toInt(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}

// A file with no line ends is still handed over in pieces, so that Cancel is heard.
constexpr int maxPiece = 4096;

} // namespace

void Pacing::restore(const QSettings &store)
{
    const Pacing defaults;
    charDelayMs = storedNumber(store, QStringLiteral("chardelay"), 0, 1000, defaults.charDelayMs);
    lineDelayMs =
        storedNumber(store, QStringLiteral("linedelay"), 0, 10000, defaults.lineDelayMs);
    waitFor = store.value(QStringLiteral("waitfor")).toString();
    waitTimeoutMs = storedNumber(store, QStringLiteral("waittimeout"), 100, 600000,
                                 defaults.waitTimeoutMs);
}

void Pacing::save(QSettings *store) const
{
    store->setValue(QStringLiteral("chardelay"), charDelayMs);
    store->setValue(QStringLiteral("linedelay"), lineDelayMs);
    store->setValue(QStringLiteral("waitfor"), waitFor);
    store->setValue(QStringLiteral("waittimeout"), waitTimeoutMs);
}

bool Pacing::operator==(const Pacing &other) const
{
    return charDelayMs == other.charDelayMs && lineDelayMs == other.lineDelayMs
        && waitFor == other.waitFor && waitTimeoutMs == other.waitTimeoutMs;
}

Pacer::Pacer(QObject *parent)
    : QObject(parent)
    , timer(new QTimer(this))
    , timeout(new QTimer(this))
{
    timer->setSingleShot(true);
    // A coarse timer may fire early by up to 5 %, and a device that needs 2 ms between bytes
    // would get less.
    timer->setTimerType(Qt::PreciseTimer);
    timeout->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &Pacer::step);
    connect(timeout, &QTimer::timeout, this, [this] {
        finish(Failed, QStringLiteral("No \"%1\" after line %2 of %3: sending stopped")
                           .arg(paced.waitFor)
                           .arg(lines)
                           .arg(what));
    });
}

void Pacer::setPacing(const Pacing &pacing, const QByteArray &promptBytes)
{
    paced = pacing;
    prompt = pacing.waitFor.isEmpty() ? QByteArray() : promptBytes;
}

void Pacer::start(QIODevice *from, const QString &name, const QByteArray &ending)
{
    Q_ASSERT(!source && from && from->isOpen());
    source = from;
    what = name;
    lineEnd = ending;
    size = from->size();
    done = 0;
    lines = 0;
    waiting = false;
    atLineEnd = false;
    recent.clear();
    emit progressed(0, size);
    step();
}

void Pacer::cancel()
{
    finish(Cancelled);
}

void Pacer::abort(const QString &reason)
{
    finish(Failed, reason);
}

// Hands over the next piece: a byte when each byte is paced, else the rest of the line.
// Delays and waits come between pieces, never after the last.
void Pacer::step()
{
    if (!source) {
        return;
    }
    QByteArray piece;
    atLineEnd = false;
    char c = 0;
    while (source->getChar(&c)) {
        piece += c;
        recent = (recent + c).right(qMax(1, lineEnd.size()));
        atLineEnd = c == '\n' || (!lineEnd.isEmpty() && recent == lineEnd);
        if (atLineEnd || paced.charDelayMs > 0 || piece.size() >= maxPiece) {
            break;
        }
    }
    if (piece.isEmpty()) {
        finish(source->atEnd() ? Done : Failed, source->errorString());
        return;
    }
    done += piece.size();
    emit output(piece);
    emit progressed(done, size);
    if (!source || source->atEnd()) {
        finish(Done);
        return;
    }
    if (atLineEnd) {
        ++lines;
        sinceLine.start();
        // Only what comes after the line went out can answer it.
        if (!prompt.isEmpty()) {
            waiting = true;
            seen.clear();
            timeout->start(paced.waitTimeoutMs);
            emit waitingForPrompt(lines);
            return;
        }
    }
    schedule();
}

void Pacer::schedule()
{
    qint64 delay = paced.charDelayMs;
    if (atLineEnd) {
        delay = qMax<qint64>(delay, paced.lineDelayMs - sinceLine.elapsed());
    }
    timer->start(int(qMax<qint64>(delay, 0)));
}

void Pacer::feed(const QByteArray &data)
{
    if (!waiting) {
        return;
    }
    seen += data;
    if (!seen.contains(prompt)) {
        seen = seen.right(prompt.size() - 1);
        return;
    }
    waiting = false;
    timeout->stop();
    seen.clear();
    schedule();
}

void Pacer::finish(Outcome outcome, const QString &reason)
{
    if (!source) {
        return;
    }
    timer->stop();
    timeout->stop();
    waiting = false;
    delete source;
    source = nullptr;
    emit finished(outcome, reason);
}
