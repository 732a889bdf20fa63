#pragma once

#include <QFile>
#include <QObject>

class Port;

// Sends a file's bytes raw, as fast as the port takes them: the next piece is handed over
// when the port reports the last one written, so the window never waits for the line.
class FileSender : public QObject
{
    Q_OBJECT

public:
    enum Outcome { Done, Cancelled, Failed };
    Q_ENUM(Outcome)

    explicit FileSender(Port &port, QObject *parent = nullptr);

    // False, with the reason in errorString(), when the file cannot be sent.
    bool start(const QString &fileName);
    // Opens `file` (its name set) to be sent, or says in `error` why it cannot be sent.
    static bool openFile(QFile *file, QString *error);
    void cancel();
    bool isSending() const { return file.isOpen(); }
    QString fileName() const { return file.fileName(); }
    qint64 total() const { return size; }
    qint64 sent() const { return written; }
    QString errorString() const { return error; }

signals:
    void progressed(qint64 sent, qint64 total);
    void finished(FileSender::Outcome outcome, qint64 sent, const QString &reason);

private:
    void portWrote(qint64 bytes);
    void feed();
    void finish(Outcome outcome, const QString &reason);

    Port &port;
    QFile file;
    qint64 size = 0;
    qint64 written = 0;
    qint64 handedOver = 0;
    QString error;
};
