#pragma once

#include <QColor>
#include <QTextCharFormat>
#include <QVector>

// The colours and attributes that a device sets with SGR sequences, as the view draws them.
// "Default" is the view's own text and background colour.
class DeviceColours
{
public:
    // Applies the parameters of one SGR sequence (-1 for an empty one; none resets).
    void apply(const QVector<int> &params);
    void reset() { *this = DeviceColours(); }
    bool isPlain() const;
    // The format for text in these attributes, on a view with these colours.
    QTextCharFormat format(const QColor &text, const QColor &background) const;

    // One of the 16 base colours, made dark or light enough to read on the background.
    static QColor baseColour(int index, const QColor &background);
    // The colour with its hue, made dark or light enough to read on the background.
    static QColor readable(QColor colour, const QColor &background);
    // One of the 256 indexed colours as the device means it; the first 16 are the base colours.
    static QColor indexedColour(int index);

private:
    struct Colour
    {
        enum Kind : quint8 { Default, Indexed, Rgb } kind = Default;
        QRgb value = 0; // an index or a colour
        bool operator==(const Colour &other) const
        {
            return kind == other.kind && value == other.value;
        }
    };
    static int extendedColour(const QVector<int> &params, int at, Colour *colour);
    static QColor resolve(const Colour &colour, const QColor &fallback, const QColor *base);

    Colour foreground;
    Colour background;
    bool bold = false;
    bool faint = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool inverse = false;
};
