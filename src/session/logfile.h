#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>

class QTimer;

// Keeps every byte the port received in a file, as it came. Reads are gathered in memory and
// written at most a second later, so the read path does not wait for the disk. A pipe or a
// device takes what it can without blocking the window; the rest waits for the next write.
class LogFile : public QObject
{
    Q_OBJECT

public:
    explicit LogFile(QObject *parent = nullptr);
    ~LogFile() override;

    // Opens the file, at its end with `append`, else emptied. On failure the reason is in
    // errorString() and nothing is logged.
    bool start(const QString &path, bool append);
    bool isActive() const { return file.isOpen(); }
    QString fileName() const { return path; }
    QString errorString() const { return error; }
    // The bytes that reached the file.
    qint64 written() const { return writtenBytes; }
    void write(const QByteArray &bytes);

public slots:
    // Writes what waits and closes the file.
    void stop();

signals:
    void writtenChanged(qint64 written);
    // Logging stopped by itself: the file could not be written or went away.
    void failed(const QString &reason);

private:
    void flush();
    bool isStillOpenedFile();
    void fail(const QString &reason);

    QFile file;
    QString path;
    QString error;
    QByteArray waiting;
    QTimer *flushTimer = nullptr;
    qint64 writtenBytes = 0;
};
