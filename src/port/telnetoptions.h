#pragma once

#include "telnetdecoder.h"

#include <QByteArray>

// Which telnet options are on, on each side, and what to answer the server's offers and
// requests. Each side of each option answers only when its state changes (RFC 1143), so a
// server that repeats DO, or answers DO with DO, gets no endless loop of replies.
class TelnetOptions
{
public:
    enum Side { Local, Remote }; // Local: we WILL; Remote: the server WILL

    // What to send to ask for the option; empty when it is on or asked for already.
    QByteArray enable(Side side, unsigned char option);
    // What to answer a WILL, WONT, DO or DONT from the server; often nothing.
    QByteArray receive(TelnetEvent::Kind verb, unsigned char option);
    bool isEnabled(Side side, unsigned char option) const;
    // True once the server answered a request for the option, yes or no.
    bool isSettled(Side side, unsigned char option) const;
    void reset();

private:
    enum State : unsigned char { No, Yes, WantYes, WantNo };
    static bool accepted(Side side, unsigned char option);

    State states[2][256] = {};
    // A refusal is said once per option: a server that offers again after each refusal
    // would otherwise keep both ends busy.
    bool refused[2][256] = {};
};
