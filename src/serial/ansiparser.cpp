#include "ansiparser.h"

#include <cstring>

namespace {

// The kinds of byte that the states tell apart.
enum Class : quint8 {
    Control,      // C0 but the ones below
    Cancel,       // CAN, SUB: end any sequence
    Bell,         // ends a string as ST does
    Esc,
    Intermediate, // 0x20-0x2f
    Digit,
    Separator,    // ; and :
    Private,      // < = > ?
    Upper,        // 0x40-0x5f
    Lower,        // 0x60-0x7e
    Delete,
    High,         // 0x80-0xff: UTF-8, never part of a 7-bit sequence
    ClassCount
};

constexpr Class classOf(uchar byte)
{
    return byte == 0x18 || byte == 0x1a ? Cancel
        : byte == 0x07                  ? Bell
        : byte == 0x1b                  ? Esc
        : byte < 0x20                   ? Control
        : byte < 0x30                   ? Intermediate
        : byte < 0x3a                   ? Digit
        : byte < 0x3c                   ? Separator
        : byte < 0x40                   ? Private
        : byte < 0x60                   ? Upper
        : byte < 0x7f                   ? Lower
        : byte == 0x7f                  ? Delete
                                        : High;
}

struct ClassTable
{
    Class of[256];
    constexpr ClassTable() : of()
    {
        for (int i = 0; i < 256; ++i) {
            of[i] = classOf(uchar(i));
        }
    }
};
constexpr ClassTable classes;

} // namespace

AnsiParser::Parsed AnsiParser::parse(const QByteArray &bytes)
{
    Parsed out;
    // Most reads hold no escape at all: they are the text as they are, shared, not copied.
    if (state == Ground && !memchr(bytes.constData(), 0x1b, size_t(bytes.size()))) {
        out.text = bytes;
        return out;
    }
    out.text.reserve(bytes.size());
    const char *data = bytes.constData();
    const int size = bytes.size();
    for (int i = 0; i < size;) {
        if (state == Ground) {
            const void *esc = memchr(data + i, 0x1b, size_t(size - i));
            const int end = esc ? int(static_cast<const char *>(esc) - data) : size;
            out.text.append(data + i, end - i);
            i = end;
            if (i < size) {
                state = Escape;
                ++i;
            }
            continue;
        }
        step(uchar(data[i]), &out);
        ++i;
    }
    return out;
}

void AnsiParser::reset()
{
    state = Ground;
    params.clear();
}

void AnsiParser::endParam()
{
    if (params.size() < maxParameters) {
        params.append(current);
    }
    current = -1;
}

// One byte in a state other than Ground, after the parser diagram's transitions.
void AnsiParser::step(uchar byte, Parsed *out)
{
    const Class kind = classes.of[byte];
    auto text = [out, byte] { out->text.append(char(byte)); };
    // Ends the sequence; the byte is text.
    auto reprocess = [this, &text] {
        state = Ground;
        text();
    };
    // Inside an escape or control sequence: controls are carried out, that is shown, as a
    // terminal carries them out there; CAN and SUB cancel it, ESC begins another, and a byte
    // that no 7-bit sequence holds ends it and is text.
    if (state != String && state != StringEscape) {
        switch (kind) {
        case Control:
        case Bell:
            text();
            return;
        case Cancel:
            state = Ground;
            return;
        case Esc:
            state = Escape;
            return;
        case Delete:
            return;
        case High:
            reprocess();
            return;
        default:
            break;
        }
    }

    switch (state) {
    case Escape:
    case EscapeIntermediate:
        if (kind == Intermediate) {
            state = EscapeIntermediate;
        } else if (state == Escape && byte == '[') {
            state = CsiEntry;
            privateMarker = false;
            intermediate = false;
            current = -1;
            params.clear();
        } else if (state == Escape
                   && (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_')) {
            state = String;
            stringLength = 0;
        } else {
            state = Ground; // a two-character escape (or one with intermediates): not shown
        }
        return;

    case CsiEntry:
    case CsiParam:
    case CsiIntermediate:
    case CsiIgnore:
        switch (kind) {
        case Intermediate:
            intermediate = true;
            if (state != CsiIgnore) {
                state = CsiIntermediate;
            }
            return;
        case Digit:
            if (state == CsiIntermediate) {
                state = CsiIgnore;
            } else if (state != CsiIgnore) {
                state = CsiParam;
                current = qMin(maxValue, (current < 0 ? 0 : current * 10) + (byte - '0'));
            }
            return;
        case Separator:
            if (state == CsiIntermediate) {
                state = CsiIgnore;
            } else if (state != CsiIgnore) {
                state = CsiParam;
                endParam();
            }
            return;
        case Private:
            if (state == CsiEntry) {
                privateMarker = true;
                state = CsiParam;
            } else {
                state = CsiIgnore;
            }
            return;
        default: // a final byte
            if (state != CsiIgnore) {
                dispatchCsi(byte, out);
            }
            state = Ground;
            return;
        }

    case String:
        switch (kind) {
        case Bell:
        case Cancel:
            state = Ground;
            return;
        case Esc:
            state = StringEscape;
            return;
        default:
            // A string that never ends would hide everything after it.
            if (++stringLength > maxStringLength) {
                reprocess();
            }
            return;
        }

    case StringEscape:
        if (byte == '\\') {
            state = Ground; // ST
            return;
        }
        // Another escape begins: the string ends without its terminator.
        state = Escape;
        step(byte, out);
        return;

    case Ground:
        text();
        return;
    }
}

void AnsiParser::dispatchCsi(uchar final, Parsed *out)
{
    if (final != 'm' || privateMarker || intermediate) {
        return; // cursor movement, erasing, modes…: a log keeps its lines as they came
    }
    if (current >= 0 || !params.isEmpty()) {
        endParam();
    }
    out->sgrs.append({out->text.size(), params});
    params.clear();
}
