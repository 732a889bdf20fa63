// The escape sequence parser: a stream cut anywhere into reads gives what it gives whole, no
// escape character reaches the text, and nothing grows past its caps.
#include "ansiparser.h"

#include <QList>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Merges the results of successive reads into one, as if a single read had given them. An offset
// counts from the start of its own read's text, so each is shifted by the text gathered before it.
AnsiParser::Parsed joined(const QList<AnsiParser::Parsed> &reads)
{
    AnsiParser::Parsed all;
    for (const AnsiParser::Parsed &read : reads) {
        for (AnsiParser::Sgr sgr : read.sgrs) {
            // The read's text is appended only after this loop: with "ab" gathered, offset 1
            // becomes 3.
            sgr.offset += all.text.size();
            all.sgrs.append(sgr);
        }
        all.text += read.text;
    }
    return all;
}

bool same(const AnsiParser::Parsed &a, const AnsiParser::Parsed &b)
{
    if (a.text != b.text || a.sgrs.size() != b.sgrs.size()) {
        return false;
    }
    for (int i = 0; i < a.sgrs.size(); ++i) {
        if (a.sgrs[i].offset != b.sgrs[i].offset || a.sgrs[i].params != b.sgrs[i].params) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    // The first two bytes choose where the rest is cut into three reads.
    const QByteArray stream(reinterpret_cast<const char *>(data) + 2, int(size - 2));
    // The + 1 lets a cut fall at the very end, so reads may be empty. With 10 bytes left, 25 and
    // 20 give 25 % 11 = 3 and 3 + 20 % 8 = 7: reads of 3, 4 and 3 bytes.
    const int first = stream.isEmpty() ? 0 : data[0] % (stream.size() + 1);
    const int second = first + (stream.size() == first ? 0 : data[1] % (stream.size() - first + 1));

    AnsiParser whole;
    const AnsiParser::Parsed once = whole.parse(stream);
    AnsiParser cut;
    // Braced initialisers are evaluated left to right, so the one parser gets the pieces in stream
    // order.
    const AnsiParser::Parsed pieces = joined({cut.parse(stream.left(first)),
                                              cut.parse(stream.mid(first, second - first)),
                                              cut.parse(stream.mid(second))});
    // Both parsers must also agree on whether the stream ended inside a sequence.
    if (!same(once, pieces) || whole.inSequence() != cut.inSequence()) {
        abort();
    }
    if (once.text.size() > stream.size() || once.text.contains('\x1b')) {
        abort();
    }
    if (!stream.contains('\x1b') && once.text != stream) {
        abort();
    }
    int last = 0;
    // Offsets may repeat or equal the text's length, but never go back.
    for (const AnsiParser::Sgr &sgr : once.sgrs) {
        if (sgr.offset < last || sgr.offset > once.text.size()
            || sgr.params.size() > AnsiParser::maxParameters) {
            abort();
        }
        last = sgr.offset;
        for (int p : sgr.params) {
            if (p < -1 || p > AnsiParser::maxValue) {
                abort();
            }
        }
    }
    return 0;
}
