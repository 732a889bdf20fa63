#pragma once

#include <QByteArray>
#include <QString>

// What YMODEM's block 0 says of a file: its name, then its size in decimal and its
// modification time in octal seconds, as text after the name's zero byte. A block 0 with an
// empty name ends the batch.
struct YmodemHeader
{
    QString name;
    qint64 size = -1;     // not given
    qint64 modified = 0;  // seconds since 1970 (UTC); 0 when not given

    bool endsBatch() const { return name.isEmpty(); }
    // The data of block 0: 128 bytes, or 1024 when a long name needs them.
    QByteArray encode() const;
    static YmodemHeader decode(const QByteArray &data);
    // The name as a file in the receiver's folder: the last part of a path, without control
    // characters, never "." or ".."; `fallback` when nothing is left.
    static QString safeFileName(const QString &name, const QString &fallback);
};
