/*
 * Builds XMODEM blocks and cuts the incoming bytes into events. parse() gathers one frame in
 * `block`, over several calls if need be, and finish() judges it and empties `block`. flush()
 * closes a frame left open when the line goes quiet. `expected` picks the check, and under
 * ExpectEither the first good block settles it.
 */
#include "xmodemframe.h"

#include <array>

namespace Xmodem {

namespace {

// CRC-16 with the polynomial 0x1021, no reflection, starting at 0 (the one XMODEM uses).
constexpr std::array<quint16, 256> crcTable()
{
    std::array<quint16, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        // The byte starts at the top of the register, where the polynomial acts: 1 becomes 0x8000
        // after seven shifts, and the eighth gives table[1] = 0x1021.
        quint16 crc = quint16(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
        }
        table[byte] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> table = crcTable();

} // namespace

quint16 crc16(const char *data, int size)
{
    quint16 crc = 0;
    for (int i = 0; i < size; ++i) {
        // The byte leaving the top, mixed with the new one, looks up eight shifts at once.
        crc = quint16((crc << 8) ^ table[((crc >> 8) ^ quint8(data[i])) & 0xff]);
    }
    return crc;
}

quint8 checksum(const char *data, int size)
{
    quint8 sum = 0;
    for (int i = 0; i < size; ++i) {
        // The sum wraps at 256: 0xff + 2 gives 1.
        sum = quint8(sum + quint8(data[i]));
    }
    return sum;
}

QByteArray frame(int number, const QByteArray &data, Check check, char fill)
{
    // 128 bytes still make a short block; 129 make a long one, mostly fill.
    const int size = data.size() > ShortBlock ? LongBlock : ShortBlock;
    QByteArray out;
    out.reserve(3 + size + 2);
    out.append(size == ShortBlock ? SOH : STX);
    out.append(char(number & 0xff));
    out.append(char(~number & 0xff));
    out.append(data.left(size));
    // `out` already holds three header bytes and the data, so 100 bytes of data get 131 - 103 = 28
    // of fill.
    out.append(3 + size - out.size(), fill);
    const char *payload = out.constData() + 3;
    // The check covers the data and its fill, not the header; the CRC goes out high byte first.
    if (check == Check::Crc16) {
        const quint16 crc = crc16(payload, size);
        out.append(char(crc >> 8));
        out.append(char(crc & 0xff));
    } else {
        out.append(char(checksum(payload, size)));
    }
    return out;
}

// With long blocks allowed, 896 bytes left give 128 and 897 give 1024. Counting header and CRC,
// seven short frames take 931 bytes, a long one 1029, eight short ones 1064.
int blockSizeFor(qint64 remaining, bool longBlocks)
{
    // Seven short blocks take less of the line than one long block, eight take more.
    return longBlocks && remaining > 7 * ShortBlock ? LongBlock : ShortBlock;
}

} // namespace Xmodem

using namespace Xmodem;

// Valid only once a header byte has set `dataSize`: a short frame is 133 bytes with CRC, 132 with
// checksum.
int FrameParser::frameSize(Check check) const
{
    return 3 + dataSize + (check == Check::Crc16 ? 2 : 1);
}

int FrameParser::parse(const char *data, int size, Event *event)
{
    *event = Event();
    int taken = 0;
    if (block.isEmpty()) {
        bool noise = false;
        while (block.isEmpty() && taken < size) {
            const char c = data[taken++];
            if (c == SOH || c == STX) {
                block.append(c);
                dataSize = c == SOH ? ShortBlock : LongBlock;
            } else if (c == CAN && cancelSeen) {
                event->kind = Cancel;
            } else if (c == EOT) {
                event->kind = EndOfFile;
            } else if (c != CAN) {
                noise = true;
            }
            // True only right after the first CAN of a pair, also across calls; another byte in
            // between clears it, and a completed pair starts afresh.
            cancelSeen = c == CAN && !cancelSeen;
            if (event->kind != Nothing) {
                return taken;
            }
        }
        // Noise is reported only when no block began in this input; a lone CAN is not noise.
        if (block.isEmpty()) {
            event->kind = noise ? Noise : Nothing;
            return taken;
        }
    }

    // While either check may come, the longer CRC frame is gathered first.
    const int full = frameSize(expected == ExpectChecksum ? Check::Checksum : Check::Crc16);
    const int more = qMin(size - taken, full - block.size());
    block.append(data + taken, more);
    taken += more;
    if (block.size() < full) {
        return taken;
    }
    if (expected == ExpectEither) {
        *event = finish(Check::Crc16);
        if (event->kind == Block) {
            expected = ExpectCrc16;
            return taken;
        }
        // A checksum block is one byte shorter: what came after it belongs to what follows.
        block = event->data; // finish() handed back the damaged frame
        // Drops the 133rd byte of a short frame, leaving the 132 a checksum frame has.
        block.chop(1);
        *event = finish(Check::Checksum);
        if (event->kind == Block) {
            expected = ExpectChecksum;
            // The dropped byte came in this call, as the frame was still short on entry, so giving
            // it back lets the next call read it.
            return taken - 1;
        }
        return taken;
    }
    *event = finish(expected == ExpectChecksum ? Check::Checksum : Check::Crc16);
    return taken;
}

FrameParser::Event FrameParser::flush()
{
    Event event;
    if (block.isEmpty()) {
        return event;
    }
    // A checksum block with nothing after it stays one byte short of the CRC length, so parse()
    // cannot finish it; the silence does.
    if (expected == ExpectEither && block.size() == frameSize(Check::Checksum)) {
        event = finish(Check::Checksum);
        if (event.kind == Block) {
            expected = ExpectChecksum;
        }
        return event;
    }
    event.kind = BadBlock;
    event.data = block;
    block.clear();
    return event;
}

// Judges the frame in `block` and empties it; a damaged frame comes back whole in `data`.
FrameParser::Event FrameParser::finish(Check check)
{
    Event event;
    const int size = frameSize(check);
    const char *bytes = block.constData();
    const quint8 number = quint8(bytes[1]);
    // Number 5 must come with 0xfa. Both callers pass a frame of full length, so the header bytes
    // are there to read.
    bool good = block.size() == size && quint8(~number) == quint8(bytes[2]);
    if (good && check == Check::Crc16) {
        const quint16 crc = crc16(bytes + 3, dataSize);
        good = quint8(bytes[size - 2]) == (crc >> 8) && quint8(bytes[size - 1]) == (crc & 0xff);
    } else if (good) {
        good = quint8(bytes[size - 1]) == checksum(bytes + 3, dataSize);
    }
    if (good) {
        event.kind = Block;
        event.number = number;
        // The fill stays in the data, as the frame does not tell how much of it is padding.
        event.data = block.mid(3, dataSize);
    } else {
        event.kind = BadBlock;
        event.data = block;
    }
    block.clear();
    return event;
}

// Leaves `expected` alone, so a check already settled outlasts a dropped block.
void FrameParser::reset()
{
    block.clear();
    dataSize = 0;
    cancelSeen = false;
}
