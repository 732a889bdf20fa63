#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QIODevice;
class QSettings;
class QTimer;

// How sending is paced for a device that drops what comes too fast: a pause after each byte
// and after each line, and text to wait for after each line before the next. All zero and
// empty, bytes go out as they come.
struct Pacing
{
    int charDelayMs = 0;
    int lineDelayMs = 0;
    QString waitFor; // as typed, with the send line's escapes
    int waitTimeoutMs = 5000;

    bool isOn() const { return charDelayMs > 0 || lineDelayMs > 0 || !waitFor.isEmpty(); }
    void restore(const QSettings &store);
    void save(QSettings *store) const;
    bool operator==(const Pacing &other) const;
};

// Sends bytes paced, from a source read as it goes: the bytes come out by output() at the
// pace asked for, the line's bytes come in by feed() for the wait for the prompt.
class Pacer : public QObject
{
    Q_OBJECT

public:
    enum Outcome { Done, Cancelled, Failed };
    Q_ENUM(Outcome)

    explicit Pacer(QObject *parent = nullptr);

    // `prompt` is the bytes of the pacing's waitFor, escapes turned into bytes.
    void setPacing(const Pacing &pacing, const QByteArray &prompt);
    Pacing pacing() const { return paced; }

    // Starts sending what `source` holds (the pacer takes it; it must be open). A line ends
    // after each LF and, when given, after `lineEnd` (the send line's ending). `name` is
    // what the messages call it.
    void start(QIODevice *source, const QString &name, const QByteArray &lineEnd = {});
    bool isRunning() const { return source != nullptr; }
    void cancel();
    // Ends with a failure: the line is gone.
    void abort(const QString &reason);
    qint64 sent() const { return done; }
    qint64 total() const { return size; }
    // The line the pacer waits after (from 1), or 0 when it does not wait for the prompt.
    int waitingAfter() const { return waiting ? lines : 0; }
    QString name() const { return what; }

public slots:
    void feed(const QByteArray &data);

signals:
    void output(const QByteArray &data);
    void progressed(qint64 sent, qint64 total);
    // The line `line` went out; the next waits for the prompt.
    void waitingForPrompt(int line);
    // `reason` says why a send failed, as a paragraph for the view.
    void finished(Pacer::Outcome outcome, const QString &reason);

private:
    void step();
    void schedule();
    bool endsLine(const QByteArray &piece) const;
    void finish(Outcome outcome, const QString &reason = QString());

    Pacing paced;
    QByteArray prompt;
    QByteArray lineEnd;
    QIODevice *source = nullptr;
    QString what;
    qint64 size = 0;
    qint64 done = 0;
    int lines = 0;
    bool waiting = false;     // for the prompt after the last line
    bool atLineEnd = false;   // the last piece ended a line
    QByteArray recent;        // the last bytes sent, as many as the line end has
    QByteArray seen;          // what came since the line went out, as much as a match needs
    QElapsedTimer sinceLine;  // since the last line went out
    QTimer *timer = nullptr;
    QTimer *timeout = nullptr;
};
