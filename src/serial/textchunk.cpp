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

QString decodeText(const char *data, int size)
{
    QString text = QString::fromUtf8(data, size);
    // memchr first: most reads hold no zero byte, and replace() would look at every character.
    if (memchr(data, '\0', size_t(size))) {
        text.replace(QChar(0), QChar(0x2400));
    }
    return text;
}

QString decodeText(const QByteArray &bytes)
{
    return decodeText(bytes.constData(), bytes.size());
}

// The pieces are decoded where they lie in the read: splitting it into byte arrays first
// cost as much as decoding them.
TextChunk splitTextChunk(const QByteArray &chunk, bool holdIncomplete)
{
    TextChunk text;
    const char *data = chunk.constData();
    const int size = chunk.size();
    // memchr, since QByteArray::indexOf looks at one byte at a time.
    auto lineFeedFrom = [data, size](int from) {
        const void *found = memchr(data + from, '\n', size_t(size - from));
        return found ? int(static_cast<const char *>(found) - data) : -1;
    };
    int start = 0;
    for (int end = lineFeedFrom(0); end >= 0; end = lineFeedFrom(start)) {
        if (start == 0 || end > start) {
            text.pieces.append(decodeText(data + start, end - start));
        }
        start = end + 1;
    }
    const char *last = data + start;
    int lastSize = size - start;
    if (holdIncomplete) {
        const int tail = unfinishedTail(last, lastSize);
        text.held = chunk.right(tail);
        lastSize -= tail;
    }
    // A last piece that is shown stays open; an empty one after a line feed is not shown,
    // so the next read starts a paragraph of its own.
    text.lineOpen = start == 0 || lastSize > 0;
    if (text.lineOpen) {
        text.pieces.append(decodeText(last, lastSize));
    }
    return text;
}
