#pragma once

#include <QByteArray>

// The bytes of XMODEM and YMODEM on the wire: the control characters, the two checks and a
// block's frame (header, number, its complement, the data and the check).
namespace Xmodem {

enum Control : char {
    SOH = 0x01, // a block of 128 bytes follows
    STX = 0x02, // a block of 1024 bytes follows
    EOT = 0x04,
    ACK = 0x06,
    BS = 0x08,
    NAK = 0x15,
    CAN = 0x18,
    SUB = 0x1a, // pads the last block of a file
    CRC = 'C',  // a receiver's NAK that asks for CRC-16
};

enum class Check { Crc16, Checksum };

constexpr int ShortBlock = 128;
constexpr int LongBlock = 1024;

quint16 crc16(const char *data, int size);
quint8 checksum(const char *data, int size);
// The header, the numbers, `data` padded with `fill` to 128 or 1024 bytes (the shortest that
// holds it; at most 1024 bytes are taken) and the check.
QByteArray frame(int number, const QByteArray &data, Check check, char fill = SUB);
// How many of `remaining` bytes go into the next block: a short tail goes in 128-byte blocks,
// which take less of the line than one padded 1024-byte block.
int blockSizeFor(qint64 remaining, bool longBlocks);

} // namespace Xmodem

// Reads what a sender puts on the line, one block or control character at a time. Blocks of
// both sizes may come in any order; CAN counts only twice in a row between blocks, since a
// single 0x18 is as likely to be noise or data.
class FrameParser
{
public:
    enum Kind {
        Nothing,  // all input taken, no event yet
        Block,    // a whole block whose check and numbers are right
        BadBlock, // a whole block that is damaged
        EndOfFile,
        Cancel,
        Noise,    // bytes between blocks that start none
    };

    struct Event
    {
        Kind kind = Nothing;
        int number = 0;
        QByteArray data;
    };

    // Until the first good block, a receiver that has asked for both checks accepts either;
    // the first good block settles which one the sender uses.
    enum Expect { ExpectCrc16, ExpectChecksum, ExpectEither };

    void setExpect(Expect expect) { expected = expect; }
    Expect expect() const { return expected; }
    // Takes bytes from `data` until one event is complete or the input is used up; returns
    // how many it took. Bytes after an event stay for the next call.
    int parse(const char *data, int size, Event *event);
    // The sender went quiet: a block still open ends here, as a good checksum block (when
    // either check is expected and its bytes are all there) or as a damaged one.
    Event flush();
    bool inBlock() const { return !block.isEmpty(); }
    void reset();

private:
    int frameSize(Xmodem::Check check) const;
    Event finish(Xmodem::Check check);

    Expect expected = ExpectCrc16;
    QByteArray block; // header byte and what came after it
    int dataSize = 0;
    bool cancelSeen = false;
};
