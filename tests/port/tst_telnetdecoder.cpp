/*
 * Feeds raw Telnet bytes to a decoder and checks both things it gives back, the plain data and a
 * list of events, which successive calls append to. Table rows hold the bytes in decimal, and each
 * decoding row runs once for every place where its input can be cut in two, so the state kept
 * between calls is tested along with the parsing. The negotiation test chains two objects: the
 * decoder turns a request into one event, and a TelnetOptions that lives for the whole row turns
 * the event into the bytes to answer.
 */
#include "telnetdecoder.h"
#include "telnetoptions.h"

#include "bytes.h"

#include <QtTest>

using Events = QVector<TelnetEvent>;
// A QVector becomes a metatype by itself once its element type is one; the Events column in
// decode_data() and its QFETCH rely on that.
Q_DECLARE_METATYPE(TelnetEvent)

namespace {

TelnetEvent told(TelnetEvent::Kind kind, int code, const QByteArray &payload = {})
{
    return {kind, static_cast<unsigned char>(code), payload};
}

} // namespace

class TestTelnetDecoder : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void longSubnegotiationIsDropped();
    void escape();
    void negotiation_data();
    void negotiation();
};

void TestTelnetDecoder::decode_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Events>("events");

    QByteArray all;
    for (int i = 0; i < 256; ++i) {
        all.append(char(i));
    }
    QTest::addRow("plain text") << QByteArray("hello\r\n") << QByteArray("hello\r\n") << Events();
    QTest::addRow("doubled 0xFF is one data byte")
        << bytes({'a', 255, 255, 'b', 255, 255, 255, 255}) << bytes({'a', 255, 'b', 255, 255})
        << Events();
    // The last input value is 255, so an escape() that failed to double it would leave a lone IAC
    // at the end and the data would come out one byte short.
    QTest::addRow("every byte value, 0xFF doubled") << Telnet::escape(all) << all << Events();
    QTest::addRow("CR NUL and CR LF pass as sent")
        << bytes({'\r', 0, 'x', '\r', '\n'}) << bytes({'\r', 0, 'x', '\r', '\n'}) << Events();
    // 255 opens a command, 251 to 254 are WILL, WONT, DO and DONT, and the byte after them is the
    // option: 255 251 3 becomes Will 3 and leaves nothing in the data.
    QTest::addRow("negotiation between data")
        << bytes({'a', 255, 251, 3, 'b', 255, 253, 44, 255, 254, 1, 255, 252, 1, 'c'})
        << QByteArray("abc")
        << Events{told(TelnetEvent::Will, 3), told(TelnetEvent::Do, 44),
                  told(TelnetEvent::Dont, 1), told(TelnetEvent::Wont, 1)};
    QTest::addRow("commands") << bytes({255, 241, 'x', 255, 249, 255, 242})
                              << QByteArray("x")
                              << Events{told(TelnetEvent::Command, 241),
                                        told(TelnetEvent::Command, 249),
                                        told(TelnetEvent::Command, 242)};
    // The block runs from 255 250 to 255 240 and its first byte, 44, is the option. A doubled 255
    // inside counts once, so 101 0 0 255 255 is a payload of four bytes.
    QTest::addRow("sub-negotiation with a doubled 0xFF in its value")
        << bytes({255, 250, 44, 101, 0, 0, 255, 255, 255, 240, 'z'}) << QByteArray("z")
        << Events{told(TelnetEvent::Subnegotiation, 44, bytes({101, 0, 0, 255}))};
    // 255 251 is neither a doubled 255 nor the end of the block, so the unfinished block gives no
    // event and the bytes are read as WILL 0.
    QTest::addRow("sub-negotiation cut short by a command")
        << bytes({255, 250, 44, 107, 255, 251, 0, 'q'}) << QByteArray("q")
        << Events{told(TelnetEvent::Will, 0)};
    QTest::addRow("empty sub-negotiation") << bytes({255, 250, 255, 240, 'q'}) << QByteArray("q")
                                           << Events();
    QTest::addRow("IAC before a byte that is no command")
        << bytes({'a', 255, 'b', 'c'}) << QByteArray("ac") << Events();
    QTest::addRow("stray SE") << bytes({255, 240, 'a'}) << QByteArray("a") << Events();
}

// Every split of the input into two reads gives what the whole gives: a command cut
// between two reads is still understood.
void TestTelnetDecoder::decode()
{
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, data);
    QFETCH(Events, events);

    // The cut goes from 0 up to and including the size, so one of the two calls also gets zero
    // bytes. Each round needs a new decoder, or state left by the previous cut would leak into it.
    for (int cut = 0; cut <= wire.size(); ++cut) {
        TelnetDecoder decoder;
        QByteArray gotData;
        Events gotEvents;
        decoder.decode(wire.constData(), cut, &gotData, &gotEvents);
        decoder.decode(wire.constData() + cut, wire.size() - cut, &gotData, &gotEvents);
        QCOMPARE(gotData, data);
        QCOMPARE(gotEvents, events);
    }
}

// A server that never ends a sub-negotiation, or sends one of a megabyte, neither grows
// the decoder nor stops what follows the end from being read.
void TestTelnetDecoder::longSubnegotiationIsDropped()
{
    TelnetDecoder decoder;
    QByteArray data;
    Events events;
    decoder.decode("\xff\xfa\x2c", 3, &data, &events);
    const QByteArray filler(1 << 20, '\x07');
    for (int i = 0; i < 4; ++i) {
        decoder.decode(filler.constData(), filler.size(), &data, &events);
    }
    // 255 240 ends the overlong block, which gives no event, and "ok" is data again. The short
    // block after it shows that the decoder still collects: option 44 with the payload 107 0x30.
    decoder.decode("\xff\xf0ok\xff\xfa\x2c\x6b\x30\xff\xf0", 11, &data, &events);
    QCOMPARE(data, QByteArray("ok"));
    QCOMPARE(events, Events{told(TelnetEvent::Subnegotiation, 44, bytes({107, 0x30}))});

    // The limit counts payload bytes without the option: exactly MaxSubnegotiation of them still
    // arrive whole.
    const QByteArray longest = QByteArray(TelnetDecoder::MaxSubnegotiation, 'x');
    events.clear();
    decoder.decode("\xff\xfa\x2c", 3, &data, &events);
    decoder.decode(longest.constData(), longest.size(), &data, &events);
    decoder.decode("\xff\xf0", 2, &data, &events);
    QCOMPARE(events, Events{told(TelnetEvent::Subnegotiation, 44, longest)});
}

void TestTelnetDecoder::escape()
{
    QCOMPARE(Telnet::escape(bytes({1, 255, '\r', 0, 255})), bytes({1, 255, 255, '\r', 0, 255, 255}));
    // The payload is escaped before the frame goes around it: its two 0xff become four, and the
    // fifth 255 belongs to the end mark 255 240.
    QCOMPARE(Telnet::subnegotiation(44, bytes({1, 0, 0, 0xff, 0xff})),
             bytes({255, 250, 44, 1, 0, 0, 255, 255, 255, 255, 255, 240}));
}

void TestTelnetDecoder::negotiation_data()
{
    // What the server says, in turn, and what the client answers each time.
    QTest::addColumn<QVector<QByteArray>>("said");
    QTest::addColumn<QVector<QByteArray>>("answers");
    const QByteArray none;
    QTest::addRow("options the client takes up")
        << QVector<QByteArray>{bytes({253, 0}), bytes({251, 0}), bytes({253, 44}),
                               bytes({251, 3})}
        << QVector<QByteArray>{bytes({255, 251, 0}), bytes({255, 253, 0}),
                               bytes({255, 251, 44}), bytes({255, 253, 3})};
    QTest::addRow("an option it does not know is refused once")
        << QVector<QByteArray>{bytes({251, 1}), bytes({251, 1}), bytes({253, 24}),
                               bytes({253, 24})}
        << QVector<QByteArray>{bytes({255, 254, 1}), none, bytes({255, 252, 24}), none};
    QTest::addRow("a server repeating DO gets one answer")
        << QVector<QByteArray>{bytes({253, 0}), bytes({253, 0}), bytes({253, 0})}
        << QVector<QByteArray>{bytes({255, 251, 0}), none, none};
    // A change is answered and a repeat is not: the second DONT finds option 3 off already. The
    // last DO gets WILL again, so switching an option off is not kept as a refusal.
    QTest::addRow("switched off and on again")
        << QVector<QByteArray>{bytes({253, 3}), bytes({254, 3}), bytes({254, 3}), bytes({253, 3})}
        << QVector<QByteArray>{bytes({255, 251, 3}), bytes({255, 252, 3}), none,
                               bytes({255, 251, 3})};
}

void TestTelnetDecoder::negotiation()
{
    QFETCH(QVector<QByteArray>, said);
    QFETCH(QVector<QByteArray>, answers);

    // Both objects outlive the single request, because the answer to a repeated one depends on
    // what the options object remembers from the earlier ones.
    TelnetOptions options;
    TelnetDecoder decoder;
    for (int i = 0; i < said.size(); ++i) {
        const QByteArray wire = char(255) + said.at(i);
        QByteArray data;
        Events events;
        decoder.decode(wire.constData(), wire.size(), &data, &events);
        QCOMPARE(events.size(), 1);
        QCOMPARE(options.receive(events.first().kind, events.first().code), answers.at(i));
    }
}

QTEST_GUILESS_MAIN(TestTelnetDecoder)
#include "tst_telnetdecoder.moc"
