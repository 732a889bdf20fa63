/*
 * Packs a format's colours and attributes into a 64-bit key, and uses the keys to limit how many
 * different formats are handed out. bounded() looks a key up, stores the format while there is
 * room, and otherwise settles for the entry with the smallest distance(). Both hashes hold
 * positions in `formats`, so entries keep their places until clear() empties the three containers
 * together.
 */
#include "formattable.h"

#include <QBrush>
#include <QFont>

namespace {

// The parts of a key: two colours of 24 bits, whether each is set, and the attributes.
constexpr int backgroundShift = 24;
// Bits 0 to 23 hold the foreground, 24 to 47 the background. Bold text in pure red gives
// 0x5000000ff0000.
constexpr quint64 hasForeground = quint64(1) << 48;
constexpr quint64 hasBackground = quint64(1) << 49;
constexpr quint64 boldBit = quint64(1) << 50;
constexpr quint64 italicBit = quint64(1) << 51;
constexpr quint64 underlineBit = quint64(1) << 52;
constexpr quint64 strikeOutBit = quint64(1) << 53;
constexpr quint64 attributes = boldBit | italicBit | underlineBit | strikeOutBit;

int channelDistance(quint64 a, quint64 b, int shift)
{
    const int d = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
    return d * d;
}

} // namespace

// The view makes its formats of these properties only.
quint64 FormatTable::keyOf(const QTextCharFormat &format)
{
    quint64 key = 0;
    if (format.hasProperty(QTextFormat::ForegroundBrush)) {
        // The flag tells black, whose bits are all zero, from no colour at all. The mask drops
        // alpha, so colours that differ only in transparency share a key.
        key |= hasForeground | (format.foreground().color().rgb() & 0xffffff);
    }
    if (format.hasProperty(QTextFormat::BackgroundBrush)) {
        key |= hasBackground
            | quint64(format.background().color().rgb() & 0xffffff) << backgroundShift;
    }
    if (format.fontWeight() == QFont::Bold) {
        key |= boldBit;
    }
    if (format.fontItalic()) {
        key |= italicBit;
    }
    if (format.fontUnderline()) {
        key |= underlineBit;
    }
    if (format.fontStrikeOut()) {
        key |= strikeOutBit;
    }
    return key;
}

// Attributes and whether a colour is set count for more than any difference of colour.
qint64 FormatTable::distance(quint64 a, quint64 b)
{
    // One mismatch weighs 6 * 65536 = 393,216, while six channels differ by at most 6 * 255 * 255
    // = 390,150.
    const qint64 mismatch = qint64(qPopulationCount((a ^ b) & (attributes | hasForeground
                                                                | hasBackground)));
    qint64 colours = 0;
    for (int shift = 0; shift < 48; shift += 8) {
        colours += channelDistance(a, b, shift);
    }
    return mismatch * 6 * 65536 + colours;
}

QTextCharFormat FormatTable::bounded(const QTextCharFormat &format)
{
    const quint64 key = keyOf(format);
    const auto found = index.constFind(key);
    if (found != index.constEnd()) {
        return formats.at(*found).format;
    }
    if (formats.size() < maxFormats) {
        // Inserted before the append, while the size is still the position the new entry will get.
        index.insert(key, formats.size());
        formats.append({key, format});
        return format;
    }
    auto near = nearest.constFind(key);
    if (near == nearest.constEnd()) {
        // Bounded too: a stream of ever new colours would otherwise grow this instead.
        if (nearest.size() >= 4 * maxFormats) {
            // Costs only repeated searches: the table itself is untouched, so a key gets the same
            // entry again.
            nearest.clear();
        }
        int best = 0;
        qint64 bestDistance = distance(key, formats.first().key);
        for (int i = 1; i < formats.size(); ++i) {
            const qint64 d = distance(key, formats.at(i).key);
            // On a tie the earlier entry stays.
            if (d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        near = nearest.insert(key, best);
    }
    return formats.at(*near).format;
}

void FormatTable::clear()
{
    formats.clear();
    index.clear();
    nearest.clear();
}
