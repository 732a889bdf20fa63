#pragma once

#include <QHash>
#include <QTextCharFormat>
#include <QVector>

// Hands the view its character formats from a table of at most `maxFormats`. A document keeps
// every format it was ever given until it is cleared, and dropping old paragraphs drops only
// their text: a device that sets a new colour before every character made it grow without end.
// Once the table is full, a format not in it gets the closest one that is.
class FormatTable
{
public:
    static constexpr int maxFormats = 4096;

    QTextCharFormat bounded(const QTextCharFormat &format);
    int size() const { return formats.size(); }
    void clear();

private:
    struct Entry
    {
        quint64 key;
        QTextCharFormat format;
    };
    static quint64 keyOf(const QTextCharFormat &format);
    static qint64 distance(quint64 a, quint64 b);

    QVector<Entry> formats;
    QHash<quint64, int> index;
    // Formats that were not in the full table and the entry each got.
    QHash<quint64, int> nearest;
};
