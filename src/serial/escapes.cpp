#include "escapes.h"

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
        return (c | 0x20) - 'a' + 10;
    }
    return -1;
}

// Where the dollar sign closing the digits after `open` stands, or -1 when no digit follows
// or something other than a digit ends them.
int closingDollar(const QByteArray &data, int open)
{
    int end = open + 1;
    while (end < data.size() && hexValue(data.at(end)) >= 0) {
        ++end;
    }
    return end > open + 1 && end < data.size() && data.at(end) == '$' ? end : -1;
}

} // namespace

// One pass, each escape replaced where it was typed. A line of many escapes used to take a
// search through the whole text per escape, and bytes an escape stood for could join the
// text after them into an escape of their own.
QByteArray expandEscapes(QByteArray data)
{
    QByteArray out;
    out.reserve(data.size());
    const int size = data.size();
    for (int i = 0; i < size; ++i) {
        const char c = data.at(i);
        if (c == '\\' && i + 1 < size) {
            const char next = data.at(i + 1);
            const char control = next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : 0;
            if (control) {
                out += control;
                ++i;
                continue;
            }
        } else if (c == '$') {
            const int close = closingDollar(data, i);
            if (close >= 0) {
                // Digits pair up from the end; an odd one out at the front is a byte alone.
                int digit = i + 1;
                if ((close - digit) % 2 != 0) {
                    out += char(hexValue(data.at(digit++)));
                }
                for (; digit < close; digit += 2) {
                    out += char(hexValue(data.at(digit)) * 16 + hexValue(data.at(digit + 1)));
                }
                i = close;
                continue;
            }
        }
        out += c;
    }
    return out;
}
