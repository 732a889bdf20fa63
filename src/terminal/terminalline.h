#pragma once

#include <QString>
#include <QVector>

// The look of a cell as the device set it. A colour is 0 for the view's own, an index into
// the 256 terminal colours with `Indexed` set, or an RGB value with `Rgb` set.
struct TerminalAttrs
{
    enum Flag : quint16 {
        Bold = 0x1,
        Underline = 0x2,
        Italic = 0x4,
        Blink = 0x8,
        Reverse = 0x10,
        Strike = 0x20,
    };
    static constexpr quint32 Indexed = 0x1000000;
    static constexpr quint32 Rgb = 0x2000000;

    quint32 foreground = 0;
    quint32 background = 0;
    quint16 flags = 0;

    bool isPlain() const { return foreground == 0 && background == 0 && flags == 0; }
    bool operator==(const TerminalAttrs &other) const
    {
        return foreground == other.foreground && background == other.background
            && flags == other.flags;
    }
    bool operator!=(const TerminalAttrs &other) const { return !(*this == other); }
};

// One row of the screen or the scrollback, kept small: a long scrollback holds many. The text
// holds each cell's characters in turn; runs mark where the look changes, and a cell that is
// not one character of one column (a wide one, a surrogate pair, a base with its marks)
// has a run of its own. Blank cells at the end are left out; a row of plain one-column
// characters has no runs at all.
struct TerminalLine
{
    struct Run
    {
        quint16 column = 0;
        quint16 unit = 0; // where its characters start in `text`
        bool single = false;
        quint8 width = 1; // of a single cell
        TerminalAttrs attrs;
    };
    // A stretch of cells to draw in one go.
    struct Span
    {
        int column;
        int columns;
        int unit;
        int units;
        bool single;
        TerminalAttrs attrs;
    };

    QString text;
    QVector<Run> runs;

    int spanCount() const { return runs.isEmpty() ? (text.isEmpty() ? 0 : 1) : runs.size(); }
    Span span(int index) const
    {
        if (runs.isEmpty()) {
            return {0, text.size(), 0, text.size(), false, TerminalAttrs()};
        }
        const Run &run = runs.at(index);
        const int nextUnit = index + 1 < runs.size() ? runs.at(index + 1).unit : text.size();
        const int units = nextUnit - run.unit;
        return {run.column, run.single ? run.width : units, run.unit, units, run.single,
                run.attrs};
    }
    // The columns up to the last cell kept.
    int columns() const
    {
        const int count = spanCount();
        if (count == 0) {
            return 0;
        }
        const Span last = span(count - 1);
        return last.column + last.columns;
    }
    // The characters of columns [from, to); a cell cut in two counts whole.
    QString textOf(int from, int to) const
    {
        QString out;
        for (int i = 0, count = spanCount(); i < count; ++i) {
            const Span s = span(i);
            if (s.column + s.columns <= from || s.column >= to) {
                continue;
            }
            if (s.single) {
                out += text.midRef(s.unit, s.units);
            } else {
                const int first = qMax(from, s.column);
                const int last = qMin(to, s.column + s.columns);
                out += text.midRef(s.unit + first - s.column, last - first);
            }
        }
        return out;
    }
};
