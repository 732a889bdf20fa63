#include "devicecolours.h"

#include <QFont>

#include <cmath>

namespace {

// The usual terminal colours: black, red, green, yellow, blue, magenta, cyan, white, then the
// same eight bright.
const QRgb baseColours[16] = {
    qRgb(0, 0, 0),       qRgb(205, 0, 0),     qRgb(0, 205, 0),   qRgb(205, 205, 0),
    qRgb(0, 0, 238),     qRgb(205, 0, 205),   qRgb(0, 205, 205), qRgb(229, 229, 229),
    qRgb(127, 127, 127), qRgb(255, 0, 0),     qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(92, 92, 255),   qRgb(255, 0, 255),   qRgb(0, 255, 255), qRgb(255, 255, 255),
};

double luminance(const QColor &colour)
{
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

} // namespace

// A device picks its colours for the dark background of a terminal: yellow or white text on a
// white view, or black on a black one, would be unreadable. The colour keeps its hue and is
// made darker or lighter until it stands out from the background as large text needs (3:1).
QColor DeviceColours::baseColour(int index, const QColor &background)
{
    return readable(QColor::fromRgb(baseColours[qBound(0, index, 15)]), background);
}

QColor DeviceColours::readable(QColor colour, const QColor &background)
{
    const bool lightBackground = luminance(background) > 0.18;
    for (int step = 0; step < 20 && contrastRatio(colour, background) < 3.0; ++step) {
        // Lighter by adding to every channel: scaling them cannot lift black.
        colour = lightBackground ? colour.darker(115)
                                 : QColor(qMin(255, colour.red() + 20),
                                          qMin(255, colour.green() + 20),
                                          qMin(255, colour.blue() + 20));
    }
    return colour;
}

QColor DeviceColours::indexedColour(int index)
{
    if (index < 16) {
        return QColor::fromRgb(baseColours[qMax(0, index)]);
    }
    if (index < 232) {
        static const int levels[6] = {0, 95, 135, 175, 215, 255};
        const int cube = index - 16;
        return QColor(levels[cube / 36], levels[cube / 6 % 6], levels[cube % 6]);
    }
    const int grey = 8 + 10 * (index - 232);
    return QColor(grey, grey, grey);
}

// `38;5;n` or `38;2;r;g;b` from `at` (the 38 or 48); returns the parameters it took. A colour
// out of range changes nothing.
int DeviceColours::extendedColour(const QVector<int> &params, int at, Colour *colour)
{
    const int kind = params.value(at + 1, -1);
    if (kind == 5) {
        const int index = params.value(at + 2, -1);
        if (index >= 0 && index < 256) {
            *colour = {Colour::Indexed, QRgb(index)};
        }
        return 3;
    }
    if (kind == 2) {
        const int r = params.value(at + 2, -1);
        const int g = params.value(at + 3, -1);
        const int b = params.value(at + 4, -1);
        if (r >= 0 && r < 256 && g >= 0 && g < 256 && b >= 0 && b < 256) {
            // 16 levels a channel: 4,096 colours, so that a stream of ever new ones reuses
            // formats the view has already.
            auto level = [](int c) { return (c + 8) / 17 * 17; };
            *colour = {Colour::Rgb, qRgb(level(r), level(g), level(b))};
        }
        return 5;
    }
    return params.size(); // an unknown kind: what follows cannot be told apart
}

void DeviceColours::apply(const QVector<int> &params)
{
    if (params.isEmpty()) {
        reset();
        return;
    }
    for (int i = 0; i < params.size();) {
        const int p = qMax(0, params.at(i));
        int taken = 1;
        if (p == 0) {
            reset();
        } else if (p == 1) {
            bold = true;
        } else if (p == 2) {
            faint = true;
        } else if (p == 3) {
            italic = true;
        } else if (p == 4) {
            underline = true;
        } else if (p == 7) {
            inverse = true;
        } else if (p == 9) {
            strikeOut = true;
        } else if (p == 22) {
            bold = false;
            faint = false;
        } else if (p == 23) {
            italic = false;
        } else if (p == 24) {
            underline = false;
        } else if (p == 27) {
            inverse = false;
        } else if (p == 29) {
            strikeOut = false;
        } else if (p >= 30 && p <= 37) {
            foreground = {Colour::Indexed, QRgb(p - 30)};
        } else if (p == 38) {
            taken = extendedColour(params, i, &foreground);
        } else if (p == 39) {
            foreground = Colour();
        } else if (p >= 40 && p <= 47) {
            background = {Colour::Indexed, QRgb(p - 40)};
        } else if (p == 48) {
            taken = extendedColour(params, i, &background);
        } else if (p == 49) {
            background = Colour();
        } else if (p >= 90 && p <= 97) {
            foreground = {Colour::Indexed, QRgb(p - 90 + 8)};
        } else if (p >= 100 && p <= 107) {
            background = {Colour::Indexed, QRgb(p - 100 + 8)};
        }
        i += taken;
    }
}

bool DeviceColours::isPlain() const
{
    return foreground.kind == Colour::Default && background.kind == Colour::Default && !bold
        && !faint && !italic && !underline && !strikeOut && !inverse;
}

// A base colour in front is made readable on the view's background, `base`; every other
// colour is as the device chose it.
QColor DeviceColours::resolve(const Colour &colour, const QColor &fallback, const QColor *base)
{
    switch (colour.kind) {
    case Colour::Indexed:
        return base && colour.value < 16 ? baseColour(int(colour.value), *base)
                                         : indexedColour(int(colour.value));
    case Colour::Rgb:
        return QColor::fromRgb(colour.value);
    case Colour::Default:
        break;
    }
    return fallback;
}

QTextCharFormat DeviceColours::format(const QColor &text, const QColor &base) const
{
    QTextCharFormat format;
    if (isPlain()) {
        return format;
    }
    QColor front = resolve(foreground, text, &base);
    QColor back = resolve(background, base, nullptr);
    if (inverse) {
        std::swap(front, back);
    }
    if (faint) {
        front = QColor((front.red() + back.red()) / 2, (front.green() + back.green()) / 2,
                       (front.blue() + back.blue()) / 2);
    }
    if (foreground.kind != Colour::Default || inverse || faint) {
        format.setForeground(front);
    }
    if (background.kind != Colour::Default || inverse) {
        format.setBackground(back);
    }
    if (bold) {
        format.setFontWeight(QFont::Bold);
    }
    if (italic) {
        format.setFontItalic(true);
    }
    if (underline) {
        format.setFontUnderline(true);
    }
    if (strikeOut) {
        format.setFontStrikeOut(true);
    }
    return format;
}
