// The stored send history: whatever the store holds decodes to a bounded, stable list.
#include "commandhistory.h"

#include "fuzzapp.h"

namespace {

void checkDecoded(const QByteArray &bytes, const QStringList &history)
{
    // A count, then per entry at least a length field, then its UTF-16 code units.
    FUZZ_CHECK(history.size() <= qMax(0, (bytes.size() - 4) / 4));
    qint64 units = 0;
    for (const QString &entry : history) {
        units += entry.size();
    }
    FUZZ_CHECK(history.isEmpty() || 4 + 4 * qint64(history.size()) + 2 * units <= bytes.size());

    // Saved again and read back, the list stays what it is, null entries included.
    const QStringList again = decodeCommandHistory(encodeCommandHistory(history));
    FUZZ_CHECK(again == history);
    for (int i = 0; i < history.size(); ++i) {
        FUZZ_CHECK(again.at(i).isNull() == history.at(i).isNull());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzApplication app;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));

    // The input as the serialised list itself, and as the text found in the store.
    const QStringList history = decodeCommandHistory(input.toBase64());
    checkDecoded(input, history);
    checkDecoded(QByteArray::fromBase64(input), decodeCommandHistory(input));

    // A value cut short, as by a crash while writing, gives the entries before the cut.
    const int cut = size > 0 ? data[0] * int(size) / 256 : 0;
    const QStringList shortened = decodeCommandHistory(input.left(cut).toBase64());
    FUZZ_CHECK(shortened.size() <= history.size());
    FUZZ_CHECK(shortened == history.mid(0, shortened.size()));
    return 0;
}
