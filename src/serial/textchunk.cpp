#include "textchunk.h"

#include <cstring>

namespace {

// Bytes a UTF-8 sequence needs when it starts with `lead`; 0 for a byte that starts none.
int sequenceLength(uchar lead)
{
    if (lead >= 0xc2 && lead <= 0xdf) {
        return 2;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        return 4;
    }
    return 0;
}

// How many bytes at the end of the `size` bytes at `data` begin a character that the end
// cuts short.
int unfinishedTail(const char *data, int size)
{
    for (int back = 1; back <= 3 && back <= size; ++back) {
        const uchar byte = uchar(data[size - back]);
        if ((byte & 0xc0) != 0x80) {
            return sequenceLength(byte) > back ? back : 0;
        }
    }
    return 0;
}

} // namespace

QString decodeText(const char *data, int size, bool keepBackspace)
{
    QString text = QString::fromUtf8(data, size);
    // memchr first: most reads hold no zero byte, and replace() would look at every character.
    if (memchr(data, '\0', size_t(size))) {
        text.replace(QChar(0), QChar(0x2400));
    }
    // A backspace shown as it is draws an empty box.
    if (!keepBackspace && memchr(data, '\b', size_t(size))) {
        text.replace(QLatin1Char('\b'), QChar(0x2408));
    }
    return text;
}

QString decodeText(const QByteArray &bytes)
{
    return decodeText(bytes.constData(), bytes.size());
}

namespace {

// In the modes where only one kind of line end ends a line, a carriage return or line feed
// that ends none is shown by its symbol (U+240D, U+240A), as a zero byte is, so that no byte
// hides and none breaks the line.
QString decodePiece(const char *data, int size, bool markBreaks, bool keepBackspace)
{
    QString text = decodeText(data, size, keepBackspace);
    if (markBreaks && (memchr(data, '\r', size_t(size)) || memchr(data, '\n', size_t(size)))) {
        text.replace(QLatin1Char('\r'), QChar(0x240d));
        text.replace(QLatin1Char('\n'), QChar(0x240a));
    }
    return text;
}

// Finds the line ends of one read. memchr, since QByteArray::indexOf looks at one byte at
// a time; with two kinds of end, the next of each is kept, so a read full of one kind is not
// searched to its end for the other at every line.
class LineEnds
{
public:
    LineEnds(const char *data, int size, LineEnding ending)
        : data(data), size(size), ending(ending)
    {
    }

    // The next end at or after `from`, or -1; `length` gets its number of bytes.
    int next(int from, int *length)
    {
        *length = 1;
        switch (ending) {
        case LineEnding::Lf:
            return find('\n', from);
        case LineEnding::Cr:
            return find('\r', from);
        case LineEnding::CrLf:
            for (int cr = find('\r', from); cr >= 0; cr = find('\r', cr + 1)) {
                if (cr + 1 < size && data[cr + 1] == '\n') {
                    *length = 2;
                    return cr;
                }
            }
            return -1;
        case LineEnding::Any:
            if (nextCr != -1 && nextCr < from) {
                nextCr = find('\r', from);
            }
            if (nextLf != -1 && nextLf < from) {
                nextLf = find('\n', from);
            }
            if (nextCr >= 0 && (nextLf < 0 || nextCr < nextLf)) {
                *length = nextCr + 1 == nextLf ? 2 : 1;
                return nextCr;
            }
            return nextLf;
        }
        return -1;
    }

private:
    int find(char byte, int from) const
    {
        const void *found = memchr(data + from, byte, size_t(size - from));
        return found ? int(static_cast<const char *>(found) - data) : -1;
    }

    const char *data;
    int size;
    LineEnding ending;
    int nextCr = -2; // below any `from`: not searched yet
    int nextLf = -2;
};

} // namespace

// The pieces are decoded where they lie in the read: splitting it into byte arrays first
// cost as much as decoding them.
TextChunk splitTextChunk(const QByteArray &chunk, bool holdIncomplete, LineEnding ending,
                         bool keepBackspace)
{
    TextChunk text;
    const char *data = chunk.constData();
    // A carriage return at the end may be the first half of a CR LF that the next read ends.
    const bool holdCr = holdIncomplete && (ending == LineEnding::CrLf || ending == LineEnding::Any)
        && chunk.endsWith('\r');
    const int size = chunk.size() - (holdCr ? 1 : 0);
    const bool markBreaks = ending == LineEnding::Cr || ending == LineEnding::CrLf;
    LineEnds ends(data, size, ending);
    int start = 0;
    int length = 1;
    for (int end = ends.next(0, &length); end >= 0; end = ends.next(start, &length)) {
        if (start == 0 || end > start) {
            text.pieces.append(decodePiece(data + start, end - start, markBreaks, keepBackspace));
        }
        start = end + length;
    }
    const char *last = data + start;
    int lastSize = size - start;
    if (holdCr) {
        text.held = QByteArrayLiteral("\r");
    } else if (holdIncomplete) {
        const int tail = unfinishedTail(last, lastSize);
        text.held = chunk.right(tail);
        lastSize -= tail;
    }
    // A last piece that is shown stays open; an empty one after a line feed is not shown,
    // so the next read starts a paragraph of its own.
    text.lineOpen = start == 0 || lastSize > 0;
    if (text.lineOpen) {
        text.pieces.append(decodePiece(last, lastSize, markBreaks, keepBackspace));
    }
    return text;
}
