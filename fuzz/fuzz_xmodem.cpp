// What a sender of XMODEM or YMODEM puts on the line, read by the receiver's block parser and
// by the YMODEM receiver itself: the same events whether the bytes come in one read or two,
// every block taken is one whose check holds, and whatever block 0 says, a received file
// lands in the chosen folder under a plain name.
//
// Input: the first byte picks what the parser expects (its low two bits) and where the rest
// is cut into two reads.
#include "xmodemframe.h"
#include "xmodemreceiver.h"
#include "ymodemheader.h"

#include "fuzzapp.h"

#include <QDir>

namespace {

struct Seen
{
    QVector<int> kinds;
    QVector<int> numbers;
    QByteArrayList data;
    int taken = 0;

    bool operator==(const Seen &other) const
    {
        return kinds == other.kinds && numbers == other.numbers && data == other.data
            && taken == other.taken;
    }
};

void record(Seen *seen, const FrameParser::Event &event)
{
    seen->kinds << event.kind;
    seen->numbers << event.number;
    seen->data << event.data;
}

Seen parse(FrameParser::Expect expect, const QByteArray &input, int cut)
{
    FrameParser parser;
    parser.setExpect(expect);
    Seen seen;
    for (const QByteArray &read : {input.left(cut), input.mid(cut)}) {
        int offset = 0;
        while (offset < read.size()) {
            FrameParser::Event event;
            const int taken = parser.parse(read.constData() + offset, read.size() - offset, &event);
            FUZZ_CHECK(taken >= 0 && taken <= read.size() - offset);
            FUZZ_CHECK(taken > 0 || event.kind != FrameParser::Nothing);
            offset += taken;
            seen.taken += taken;
            // Noise is told when a read ends in it, so where the reads are cut shows there.
            if (event.kind != FrameParser::Nothing && event.kind != FrameParser::Noise) {
                record(&seen, event);
            }
        }
    }
    const FrameParser::Event last = parser.flush();
    if (last.kind != FrameParser::Nothing) {
        record(&seen, last);
    }
    FUZZ_CHECK(!parser.inBlock());
    return seen;
}

void checkName(const QByteArray &data)
{
    const QString name =
        YmodemHeader::safeFileName(YmodemHeader::decode(data).name, QStringLiteral("unnamed"));
    FUZZ_CHECK(!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."));
    FUZZ_CHECK(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
    for (const QChar c : name) {
        FUZZ_CHECK(c.category() != QChar::Other_Control);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzApplication app;
    if (size == 0) {
        return 0;
    }
    const QByteArray input(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    const auto expect = FrameParser::Expect(data[0] % 3);
    const int cut = input.isEmpty() ? 0 : (data[0] >> 2) * 97 % (input.size() + 1);

    const Seen whole = parse(expect, input, input.size());
    FUZZ_CHECK(whole.taken == input.size());
    FUZZ_CHECK(parse(expect, input, cut) == whole);
    for (int i = 0; i < whole.kinds.size(); ++i) {
        if (whole.kinds.at(i) != FrameParser::Block) {
            continue;
        }
        const QByteArray &block = whole.data.at(i);
        FUZZ_CHECK(block.size() == Xmodem::ShortBlock || block.size() == Xmodem::LongBlock);
        FUZZ_CHECK(whole.numbers.at(i) >= 0 && whole.numbers.at(i) <= 255);
        // A block taken is on the line, whole and with a check that holds.
        const int number = whole.numbers.at(i);
        FUZZ_CHECK(input.contains(Xmodem::frame(number, block, Xmodem::Check::Crc16))
                   || input.contains(Xmodem::frame(number, block, Xmodem::Check::Checksum)));
        checkName(block);
    }
    checkName(input);

    // The receiver on the same bytes answers with the protocol's bytes only, and a transfer
    // cancelled half-way leaves nothing in its folder.
    QTemporaryDir folder(app.path() + QStringLiteral("/receive-XXXXXX"));
    XmodemReceiver receiver(Transfer::Ymodem, folder.path());
    QByteArray answers;
    QObject::connect(&receiver, &Transfer::output,
                     [&answers](const QByteArray &bytes) { answers += bytes; });
    QObject::connect(&receiver, &XmodemReceiver::existingFile, &receiver,
                     [&receiver](const QString &path) { receiver.acceptFile(path); });
    FUZZ_CHECK(receiver.start());
    receiver.feed(input.left(cut));
    receiver.feed(input.mid(cut));
    receiver.cancel();
    for (const char c : answers) {
        FUZZ_CHECK(c == Xmodem::ACK || c == Xmodem::NAK || c == Xmodem::CRC
                   || c == Xmodem::CAN);
    }
    FUZZ_CHECK(QDir(folder.path())
                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot
                              | QDir::System)
                   .isEmpty());
    return 0;
}
