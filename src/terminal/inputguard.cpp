/*
 * Decodes UTF-8 one byte at a time and keeps its place between calls, so a character split between
 * two reads still counts, and reports when a glyph has had more combining characters than it may
 * keep.
 */
#include "inputguard.h"

#include <QChar>

bool InputGuard::isCombining(uint codePoint)
{
    if (codePoint == 0x200b || (codePoint >= 0x1160 && codePoint <= 0x11ff)) {
        return true;
    }
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return true;
    case QChar::Other_Format:
        return codePoint != 0xad;
    default:
        return false;
    }
}

// As libvterm's decode_utf8: an invalid byte stands for a replacement character, a glyph of
// its own; bytes above 0xfd do so without ending the character begun.
bool InputGuard::decode(uchar c)
{
    if (c < 0xc0) {
        if (remaining == 0) {
            resetText();
            return false;
        }
        codePoint = (codePoint << 6) | (c & 0x3f);
        if (--remaining > 0) {
            return false;
        }
        // Overlong forms are no marks: 0xc1 0xbf decodes to 0x7f, below the 0x80 that two bytes
        // must reach, so it resets the count.
        static const uint least[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
        const bool valid = codePoint >= least[total]
            && !(codePoint >= 0xd800 && codePoint <= 0xdfff) && codePoint != 0xfffe
            && codePoint != 0xffff;
        if (!valid || !isCombining(codePoint)) {
            resetText();
            return false;
        }
        return ++combining > maxCombining;
    }
    if (remaining > 0) {
        resetText();
    }
    if (c >= 0xfe) {
        resetText();
        return false;
    }
    total = c < 0xe0 ? 2 : c < 0xf0 ? 3 : c < 0xf8 ? 4 : c < 0xfc ? 5 : 6;
    // Keeps the lead byte's payload: 0xe2 has total 3, and 0x7f >> 3 = 0x0f leaves 2.
    codePoint = c & (0x7f >> total);
    remaining = total - 1;
    return false;
}
