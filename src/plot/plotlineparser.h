#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Reads received bytes as lines of numbers, the way boards print readings for a plotter:
// fields separated by commas, spaces or tabs; `name:value` or `name=value` names its series;
// a plain number belongs to series 1, 2, 3 … by its place among the line's plain numbers;
// a line of names alone names the positional series in order, and any other line without a
// number is noise. No I/O and no widgets.
class PlotLineParser
{
public:
    static constexpr int maxSeries = 16;
    // A longer line is noise, or a device that never ends its lines: it is dropped whole
    // rather than held without limit.
    static constexpr int maxLineLength = 64 * 1024;
    // Longer names are cut to this many bytes; the legend would not hold more anyway.
    static constexpr int maxNameBytes = 64;

    // One sample: a value per series known after its line, PlotData::absent where the line
    // gave none, NaN where it gave one that is not finite.
    using Row = QVector<double>;

    // Splits `bytes` into lines at line feeds, a carriage return before one dropped, and
    // appends a row for every complete line that held a number. What follows the last line
    // feed waits for the next call.
    void feed(const QByteArray &bytes, QVector<Row> *rows);
    // One complete line without its line feed; true when it gave a row.
    bool parseLine(const char *data, int size, Row *row);
    // The bytes up to the next line feed are the end of a line whose start was not seen.
    void skipToNextLine();
    // The next byte starts a line; what was begun is dropped.
    void startLine();
    // Forgets the series and the names a line of names gave.
    void clearSeries();

    int seriesCount() const { return series.size(); }
    QString seriesName(int index) const { return series.at(index).name; }
    // Goes up whenever a series is added or renamed.
    int namesRevision() const { return revision; }
    // A line had more series than the plot holds since the last clearSeries().
    bool overflowed() const { return dropped; }

private:
    struct Series
    {
        QByteArray key; // the name as it came, without control characters, cut
        QString name;
        int position = 0; // 1, 2, 3 … for a positional series, 0 for a named one
    };

    int namedSeries(const QByteArray &key);
    int positionalSeries(int position);
    int addSeries(const QByteArray &key, int position);
    void nameSeries(Series &target, const QByteArray &key);
    void namePositions(const QVector<QByteArray> &names);

    QVector<Series> series;
    // The names a line without numbers gave positions 1, 2, 3 …, for series still to come.
    QVector<QByteArray> positionNames;
    QByteArray pending;
    bool skipping = false;
    bool dropped = false;
    int revision = 0;
};
