// The telnet decoder on what a hostile server may send: it must not crash or grow, must
// give the same whether the bytes come in one read or two, and must undo what the encoder
// does to the device's bytes.
#include "telnetdecoder.h"
#include "telnetoptions.h"

#include "fuzzapp.h"

namespace {

struct Decoded
{
    QByteArray data;
    QVector<TelnetEvent> events;
};

Decoded decode(const QByteArray &input, int cut)
{
    TelnetDecoder decoder;
    Decoded out;
    decoder.decode(input.constData(), cut, &out.data, &out.events);
    decoder.decode(input.constData() + cut, input.size() - cut, &out.data, &out.events);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks where the input is cut into two reads.
    const QByteArray input(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    const int cut = input.isEmpty() ? 0 : data[0] % (input.size() + 1);

    const Decoded whole = decode(input, input.size());
    const Decoded split = decode(input, cut);
    FUZZ_CHECK(whole.data == split.data);
    FUZZ_CHECK(whole.events == split.events);
    FUZZ_CHECK(whole.data.size() <= input.size());
    int answered = 0;
    TelnetOptions options;
    for (const TelnetEvent &event : whole.events) {
        FUZZ_CHECK(event.payload.size() <= TelnetDecoder::MaxSubnegotiation);
        if (event.kind != TelnetEvent::Command && event.kind != TelnetEvent::Subnegotiation) {
            const QByteArray answer = options.receive(event.kind, event.code);
            FUZZ_CHECK(answer.isEmpty() || answer.size() == 3);
            answered += answer.isEmpty() ? 0 : 1;
        }
    }
    // A server can draw at most one answer per request it makes.
    FUZZ_CHECK(answered <= whole.events.size());

    // The device's bytes, escaped for the wire, come back whole.
    const Decoded round = decode(Telnet::escape(input), cut);
    FUZZ_CHECK(round.data == input);
    FUZZ_CHECK(round.events.isEmpty());
    return 0;
}
