#include "plotlineparser.h"

#include "plotdata.h"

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

// A name without its control characters, which would show as nothing in the legend and in
// the header of a CSV file: a zero byte on the line, an escape sequence's ESC, C1 controls.
QByteArray withoutControls(const char *data, int size)
{
    bool clean = true;
    for (int i = 0; clean && i < size; ++i) {
        const auto byte = uchar(data[i]);
        // 0xc2 leads the C1 controls in UTF-8, and the other characters of U+0080 to U+00BF.
        clean = byte >= 0x20 && byte != 0x7f && byte != 0xc2;
    }
    if (clean) {
        return QByteArray::fromRawData(data, size);
    }
    // By character: taking out a byte may join the bytes around it into another control.
    const QString text = QString::fromUtf8(data, size);
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control) {
            kept += c;
        }
    }
    return kept.toUtf8();
}

// A name as the plot keeps it, at most maxNameBytes, cut where a character begins.
QByteArray cutName(const QByteArray &name)
{
    if (name.size() <= PlotLineParser::maxNameBytes) {
        return name;
    }
    int cut = PlotLineParser::maxNameBytes;
    while (cut > 0 && (uchar(name.at(cut)) & 0xc0) == 0x80) {
        --cut;
    }
    return name.left(cut);
}

// Whether a field of a line without numbers is a name: letters, digits, '_', '.' and '-',
// beginning with a letter. A log line such as "boot: reg 0x10 23C ok" is no line of names.
bool isName(const QByteArray &name)
{
    const QVector<uint> characters = QString::fromUtf8(name).toUcs4();
    for (int i = 0; i < characters.size(); ++i) {
        const uint c = characters.at(i);
        if (!(QChar::isLetter(c)
              || (i > 0 && (QChar::isDigit(c) || c == '_' || c == '.' || c == '-')))) {
            return false;
        }
    }
    return !characters.isEmpty();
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
    row->fill(PlotData::absent, maxSeries);
    QVector<QByteArray> names;
    bool anyNumber = false;
    bool anyValue = false; // a number that has a series to go to
    bool namesOnly = true;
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
            const QByteArray key = cutName(withoutControls(field, split));
            if (key.isEmpty() || !readNumber(field + split + 1, length - split - 1, &value)) {
                namesOnly = false;
                continue;
            }
            index = namedSeries(key);
        } else if (split == length && readNumber(field, length, &value)) {
            index = positionalSeries(++position);
        } else {
            if (!anyNumber && namesOnly) {
                // "temp:" in a line of names names "temp".
                const int nameLength = split == length - 1 ? split : length;
                const QByteArray name = withoutControls(field, nameLength);
                if (name.isEmpty()) {
                    // Control characters alone, as line noise: no name and no position.
                } else if (!isName(name)) {
                    namesOnly = false;
                } else if (names.size() < maxSeries) {
                    const QByteArray cut = cutName(name);
                    names.append(QByteArray(cut.constData(), cut.size()));
                }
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
        if (namesOnly && !names.isEmpty()) {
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
    positionNames.clear();
    dropped = false;
    ++revision;
}

int PlotLineParser::namedSeries(const QByteArray &key)
{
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
