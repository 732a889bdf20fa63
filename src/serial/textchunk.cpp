#include "textchunk.h"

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

// How many bytes at the end of `piece` begin a character that the end cuts short.
int unfinishedTail(const QByteArray &piece)
{
    for (int back = 1; back <= 3 && back <= piece.size(); ++back) {
        const uchar byte = uchar(piece.at(piece.size() - back));
        if ((byte & 0xc0) != 0x80) {
            return sequenceLength(byte) > back ? back : 0;
        }
    }
    return 0;
}

} // namespace

TextChunk splitTextChunk(const QByteArray &chunk, bool holdIncomplete)
{
    TextChunk text;
    QList<QByteArray> pieces = chunk.split('\n');
    QByteArray &last = pieces.last();
    if (holdIncomplete && !last.contains('\0')) {
        const int tail = unfinishedTail(last);
        text.held = last.right(tail);
        last.chop(tail);
    }
    // A last piece that is shown stays open; an empty one after a line feed is not shown,
    // so the next read starts a paragraph of its own.
    text.lineOpen = pieces.size() == 1 || !last.isEmpty();
    for (int i = 0; i < pieces.size(); ++i) {
        if (i == 0 || !pieces.at(i).isEmpty()) {
            text.pieces.append(QString::fromUtf8(pieces.at(i)));
        }
    }
    return text;
}
