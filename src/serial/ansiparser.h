#pragma once

#include <QByteArray>
#include <QVector>

// Takes the terminal control sequences (ECMA-48: CSI, OSC and other strings, two-character
// escapes) out of what a device sends, and hands over the text and the SGR sequences that set
// its colours. A state machine after the DEC/ECMA-48 parser diagram, for 7-bit escapes: a
// sequence cut between two reads goes on with the next one. Control characters are text,
// also inside a sequence (as a terminal executes them there), and a byte that cannot go on a
// sequence ends it and is text too, so that nothing but the sequences is hidden.
class AnsiParser
{
public:
    // Strings (OSC, DCS, …) longer than this are dropped, and what follows shows as text.
    static constexpr int maxStringLength = 4096;
    // Parameters past this many are dropped; a parameter's value stops growing at maxValue.
    static constexpr int maxParameters = 32;
    static constexpr int maxValue = 65535;

    struct Sgr
    {
        int offset = 0;      // where in the text it takes effect
        QVector<int> params; // -1 for a parameter left empty
    };
    struct Parsed
    {
        QByteArray text;
        QVector<Sgr> sgrs;
    };

    Parsed parse(const QByteArray &bytes);
    // Inside a sequence: the next read goes on with it.
    bool inSequence() const { return state != Ground; }
    void reset();

private:
    enum State : quint8 {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        String,
        StringEscape
    };
    void step(uchar byte, Parsed *out);
    void dispatchCsi(uchar final, Parsed *out);
    void endParam();

    State state = Ground;
    bool privateMarker = false;
    bool intermediate = false;
    int current = -1; // the parameter being read, -1 while it has no digit
    int stringLength = 0;
    QVector<int> params;
};
