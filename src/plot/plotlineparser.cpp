#include "plotlineparser.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const double noValue = std::numeric_limits<double>::quiet_NaN();

bool isSeparator(char c)
{
    return c == ',' || c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool equalsWord(const char *data, int size, const char *word)
{
    if (size != int(std::strlen(word))) {
        return false;
    }
    for (int i = 0; i < size; ++i) {
        if ((data[i] | 0x20) != word[i]) {
            return false;
        }
    }
    return true;
}

// Whether the field is a decimal number, with `value` set to it, or to NaN for one that is
// not finite (nan, inf, or past the range of a double). Hexadecimal, a unit after the digits
// or a decimal comma make it no number: a board's "0x10" or "23C" is no reading to plot.
bool readNumber(const char *data, int size, double *value)
{
    int i = 0;
    if (i < size && (data[i] == '+' || data[i] == '-')) {
        ++i;
    }
    if (equalsWord(data + i, size - i, "nan") || equalsWord(data + i, size - i, "inf")
        || equalsWord(data + i, size - i, "infinity")) {
        *value = noValue;
        return true;
    }
    int digits = 0;
    for (; i < size && isDigit(data[i]); ++i) {
        ++digits;
    }
    if (i < size && data[i] == '.') {
        for (++i; i < size && isDigit(data[i]); ++i) {
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < size && (data[i] == 'e' || data[i] == 'E')) {
        ++i;
        if (i < size && (data[i] == '+' || data[i] == '-')) {
            ++i;
        }
        const int exponentStart = i;
        for (; i < size && isDigit(data[i]); ++i) {
        }
        if (i == exponentStart) {
            return false;
        }
    }
    if (i != size) {
        return false;
    }
    // Qt's conversion is the C locale's whatever the user's: a German desktop would read
    // "23.5" as 23 with strtod.
    // It fails only past the range of a double: to infinity, which is no value, or below
    // the smallest, where the 0 it gives is as near as a double comes.
    const double number = QByteArray::fromRawData(data, size).toDouble();
    *value = std::isfinite(number) ? number : noValue;
    return true;
}

} // namespace

void PlotLineParser::feed(const QByteArray &bytes, QVector<Row> *rows)
{
    const char *data = bytes.constData();
    const int size = bytes.size();
    int start = 0;
    while (start < size) {
        const char *lf = static_cast<const char *>(std::memchr(data + start, '\n', size - start));
        if (!lf) {
            if (!skipping) {
                if (pending.size() + size - start > maxLineLength) {
                    pending.clear();
                    skipping = true;
                } else {
                    pending.append(data + start, size - start);
                }
            }
            return;
        }
        const int end = int(lf - data);
        if (skipping) {
            skipping = false;
        } else {
            const char *line = data + start;
            int length = end - start;
            if (!pending.isEmpty()) {
                pending.append(line, length);
                line = pending.constData();
                length = pending.size();
            }
            if (length > 0 && line[length - 1] == '\r') {
                --length;
            }
            Row row;
            if (length <= maxLineLength && parseLine(line, length, &row)) {
                rows->append(row);
            }
            pending.clear();
        }
        start = end + 1;
    }
}

bool PlotLineParser::parseLine(const char *data, int size, Row *row)
{
    // Later values of a series in the same line overwrite earlier ones.
    row->fill(noValue, maxSeries);
    QVector<QByteArray> names;
    bool anyNumber = false;
    bool anyValue = false; // a number that has a series to go to
    int position = 0;
    int start = 0;
    while (start < size) {
        while (start < size && isSeparator(data[start])) {
            ++start;
        }
        int end = start;
        while (end < size && !isSeparator(data[end])) {
            ++end;
        }
        if (end == start) {
            break;
        }
        const char *field = data + start;
        const int length = end - start;
        start = end;

        double value = 0;
        int split = 0;
        while (split < length && field[split] != ':' && field[split] != '=') {
            ++split;
        }
        int index = -1;
        if (split > 0 && split < length - 1) {
            if (!readNumber(field + split + 1, length - split - 1, &value)) {
                continue;
            }
            index = namedSeries(field, split);
        } else if (split == length && readNumber(field, length, &value)) {
            index = positionalSeries(++position);
        } else {
            if (!anyNumber && names.size() < maxSeries) {
                // "temp:" in a line of names names "temp".
                const int nameLength = split == length - 1 ? split : length;
                names.append(QByteArray(field, qMin(nameLength, int(maxNameBytes))));
            }
            continue;
        }
        anyNumber = true;
        if (index >= 0) {
            (*row)[index] = value;
            anyValue = true;
        }
    }
    if (!anyNumber) {
        if (!names.isEmpty()) {
            namePositions(names);
        }
        return false;
    }
    row->resize(series.size());
    return anyValue;
}

void PlotLineParser::skipToNextLine()
{
    pending.clear();
    skipping = true;
}

void PlotLineParser::startLine()
{
    pending.clear();
    skipping = false;
}

void PlotLineParser::clearSeries()
{
    series.clear();
    dropped = false;
    ++revision;
}

int PlotLineParser::namedSeries(const char *name, int size)
{
    const QByteArray key = QByteArray::fromRawData(name, qMin(size, int(maxNameBytes)));
    for (int i = 0; i < series.size(); ++i) {
        if (series.at(i).key == key) {
            return i;
        }
    }
    return addSeries(QByteArray(key.constData(), key.size()), 0);
}

int PlotLineParser::positionalSeries(int position)
{
    for (int i = 0; i < series.size(); ++i) {
        if (series.at(i).position == position) {
            return i;
        }
    }
    return addSeries(positionNames.value(position - 1), position);
}

int PlotLineParser::addSeries(const QByteArray &key, int position)
{
    if (series.size() >= maxSeries) {
        dropped = true;
        return -1;
    }
    Series added;
    added.position = position;
    nameSeries(added, key);
    series.append(added);
    ++revision;
    return series.size() - 1;
}

void PlotLineParser::nameSeries(Series &target, const QByteArray &key)
{
    target.key = key;
    target.name = key.isEmpty() ? QStringLiteral("series %1").arg(target.position)
                                : QString::fromUtf8(key);
}

void PlotLineParser::namePositions(const QVector<QByteArray> &names)
{
    if (positionNames.size() < names.size()) {
        positionNames.resize(names.size());
    }
    for (int i = 0; i < names.size(); ++i) {
        positionNames[i] = names.at(i);
    }
    for (Series &s : series) {
        if (s.position > 0 && s.position <= names.size()) {
            nameSeries(s, names.at(s.position - 1));
        }
    }
    ++revision;
}
