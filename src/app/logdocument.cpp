#include "logdocument.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtAlgorithms>
#include <private/qtextdocument_p.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

bool breaksParagraph(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x20) {
        return u == '\n' || u == '\r';
    }
    return u == 0x2029 || u == 0xfdd0 || u == 0xfdd1;
}

namespace {

// The first index from i on whose character may break a paragraph: all of them are below
// U+0020 or from U+2029 on, and nearly all text lies between.
int skipOrdinary(const QChar *chars, int i, int size)
{
#ifdef __SSE2__
    // Eight characters at a time, compared as signed numbers after flipping the top bit.
    const __m128i flip = _mm_set1_epi16(short(0x8000));
    const __m128i low = _mm_set1_epi16(short(0x20 ^ 0x8000));
    const __m128i high = _mm_set1_epi16(short(0x2028 ^ 0x8000));
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + i)), flip);
        const int mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmplt_epi16(v, low), _mm_cmpgt_epi16(v, high)));
        if (mask != 0) {
            return i + int(qCountTrailingZeroBits(quint32(mask))) / 2;
        }
    }
#endif
    for (; i < size; ++i) {
        const ushort u = chars[i].unicode();
        if (u < 0x20 || u >= 0x2029) {
            return i;
        }
    }
    return size;
}

} // namespace

void appendText(QTextDocument *document, const QString &text)
{
    if (text.isEmpty()) {
        return;
    }
    QTextCursor cursor(document);
    // Inside an edit block a cursor does not lay out the paragraph it moves to, to learn its
    // place on the screen: for a long hex paragraph that cost more than all the rest.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    // The formats insertText would use: the end's, with no object.
    QTextCharFormat charFormat = cursor.charFormat();
    charFormat.clearProperty(QTextFormat::ObjectType);
    charFormat.clearProperty(QTextFormat::ObjectIndex);
    QTextDocumentPrivate *data = document->docHandle();
    QTextFormatCollection *formats = data->formatCollection();
    const int charIndex = formats->indexForFormat(charFormat);
    const int blockIndex = formats->indexForFormat(cursor.blockFormat());

    int position = cursor.position();
    const QChar *chars = text.constData();
    const int size = text.size();
    int start = 0;
    // The document copies each paragraph's text; one raw string header serves them all.
    QString piece;
    for (int i = 0; i < size; ++i) {
        i = skipOrdinary(chars, i, size);
        if (i == size) {
            break;
        }
        if (!breaksParagraph(chars[i])) {
            continue;
        }
        const int end = i;
        if (chars[i] == QLatin1Char('\r') && i + 1 < size && chars[i + 1] == QLatin1Char('\n')) {
            ++i;
        }
        if (end > start) {
            data->insert(position, piece.setRawData(chars + start, end - start), charIndex);
            position += end - start;
        }
        data->insertBlock(position, blockIndex, charIndex);
        ++position;
        start = i + 1;
    }
    if (size > start) {
        data->insert(position, piece.setRawData(chars + start, size - start), charIndex);
    }
    cursor.endEditBlock();
}

void releaseLayout(const QTextBlock &block)
{
    QTextBlockData *data = block.docHandle()->blockMap().fragment(block.fragmentIndex());
    delete data->layout;
    data->layout = nullptr;
}
