#pragma once

#include <QByteArray>
#include <QtGlobal>

// Takes out of what the device sends the few bytes that libvterm 0.1.4 cannot take: its
// parser writes a CSI's parameters into a fixed array of 16 without checking the count (a
// long `ESC[1;1;1;…` wrote over the heap), adds digits of a parameter up without a bound,
// and keeps every combining character that follows one glyph in a buffer that it walks at
// each read (a flood of them grew memory and time without end). So this follows the
// parser's states byte for byte, as libvterm's parser.c goes from one to the next, and drops
// a CSI's separators beyond the 15th, a parameter's digits beyond the 9th and the combining
// characters of a glyph beyond the 5th (a cell keeps no more). Everything else passes, in
// order, in as few parts as it can.
class InputGuard
{
public:
    static constexpr int maxSeparators = 15;
    static constexpr int maxDigits = 9;
    static constexpr int maxCombining = 5;

    // Calls write(const char *, qsizetype) with the parts of `data` that may go on.
    template<typename Write>
    void filter(const char *data, qsizetype size, Write &&write);

    // Whether libvterm takes this code point for a combining character (its table is the
    // zero-width one of wcwidth: marks, format characters and the Hangul medial jamo).
    static bool isCombining(uint codePoint);

private:
    enum State : quint8 { Normal, Escape, CsiLeader, CsiArgs, CsiIntermediate, String,
                          EscapeInString };

    // One byte in the Normal state that goes to libvterm's UTF-8 decoder. Returns true when
    // it completed a combining character that must go.
    bool decode(uchar c);
    void resetText() { combining = 0; }

    State state = Normal;
    int separators = 0;
    int digits = 0;
    // The UTF-8 decoder, as libvterm's: bytes still to come, bytes in all, the code point.
    int remaining = 0;
    int total = 0;
    uint codePoint = 0;
    int combining = 0; // combining characters since the last glyph
    // The start of a character that the last read cut off, not written yet: it may still
    // turn out to be a combining character too many.
    QByteArray held;
};

template<typename Write>
void InputGuard::filter(const char *data, qsizetype size, Write &&write)
{
    qsizetype from = 0; // the first byte not written yet
    // Where the character being decoded began in `data`: 0 when it began in `held`, -1 when
    // its start went out already.
    qsizetype sequenceAt = held.isEmpty() ? -1 : 0;
    auto drop = [&](qsizetype at, qsizetype first) {
        if (at > from) {
            write(data + from, at - from);
        }
        from = first;
    };
    for (qsizetype i = 0; i < size; ++i) {
        const uchar c = uchar(data[i]);
        if (!held.isEmpty() && !(c >= 0x80 && c < 0xc0 && state == Normal)) {
            write(held.constData(), held.size()); // the cut-off character is no mark
            held.clear();
            sequenceAt = -1;
        }
        if (!(state == Normal && c >= 0x80)) {
            sequenceAt = -1; // a character cut by a control can no longer go whole
        }
        if (c == 0x00 || c == 0x7f) {
            continue;
        }
        if (c == 0x18 || c == 0x1a) {
            state = Normal;
            continue;
        }
        if (c == 0x1b) {
            state = state == String ? EscapeInString : Escape;
            continue;
        }
        if (c < 0x20 && !(c == 0x07 && state == String)) {
            continue; // a control, which leaves the state as it is
        }
        switch (state) {
        case EscapeInString:
            if (c == 0x5c) {
                state = Normal;
                break;
            }
            state = Escape;
            Q_FALLTHROUGH();
        case Escape:
            if (c == '[') {
                state = CsiLeader;
            } else if (c == 'P' || c == ']') {
                state = String;
            } else if (c >= 0x30 && c < 0x7f) {
                state = Normal;
            } // intermediates, and bytes that libvterm leaves unhandled, keep the state
            break;
        case CsiLeader:
            if (c >= 0x3c && c <= 0x3f) {
                break;
            }
            separators = 0;
            digits = 0;
            state = CsiArgs;
            Q_FALLTHROUGH();
        case CsiArgs:
            if (c >= '0' && c <= '9') {
                if (digits >= maxDigits) {
                    drop(i, i + 1);
                } else if (digits > 0 || c != '0') {
                    ++digits;
                }
                break;
            }
            if (c == ':' || c == ';') {
                if (separators >= maxSeparators) {
                    drop(i, i + 1); // the digits that follow go on the last parameter
                } else {
                    ++separators;
                    digits = 0;
                }
                break;
            }
            state = CsiIntermediate;
            Q_FALLTHROUGH();
        case CsiIntermediate:
            if (c < 0x20 || c > 0x2f) {
                state = Normal; // the final byte, or one that ends the sequence unfinished
            }
            break;
        case String:
            if (c == 0x07) {
                state = Normal;
            }
            break;
        case Normal:
            if (c < 0x80) {
                remaining = 0;
                resetText();
                break;
            }
            if (remaining == 0 || c >= 0xc0) {
                sequenceAt = i;
            }
            if (decode(c)) {
                // All of it when it can; its start may have gone out before a control.
                drop(sequenceAt >= from ? sequenceAt : i, i + 1);
                held.clear();
            } else if (remaining == 0 && !held.isEmpty()) {
                write(held.constData(), held.size());
                held.clear();
            }
            break;
        }
    }
    // A character cut off at the end waits for the rest, unwritten.
    const qsizetype start = sequenceAt;
    if (state == Normal && remaining > 0 && start >= from && held.size() + (size - start) <= 8) {
        if (start > from) {
            write(data + from, start - from);
        }
        held.append(data + start, int(size - start));
        return;
    }
    if (!held.isEmpty()) {
        write(held.constData(), held.size());
        held.clear();
    }
    if (size > from) {
        write(data + from, size - from);
    }
}
