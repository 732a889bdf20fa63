/*
 * Tracks one state per side and option and turns each step into the command to send, or an empty
 * array for silence. enable() leaves WantYes behind, which receive() settles when the server
 * answers. Nothing is sent from here: the caller must pass each command on, or the stored state
 * runs ahead of the server.
 */
#include "telnetoptions.h"

#include <cstring>

namespace {

// The options this client takes up when the server asks, per side.
struct Accepted
{
    unsigned char option;
    bool local;
    bool remote;
};
const Accepted acceptedOptions[] = {
    {Telnet::Binary, true, true},
    {Telnet::SuppressGoAhead, true, true},
    {Telnet::ComPort, true, true},
};

} // namespace

bool TelnetOptions::accepted(Side side, unsigned char option)
{
    for (const Accepted &entry : acceptedOptions) {
        if (entry.option == option) {
            return side == Local ? entry.local : entry.remote;
        }
    }
    return false;
}

void TelnetOptions::reset()
{
    std::memset(states, 0, sizeof states);
    std::memset(refused, 0, sizeof refused);
}

bool TelnetOptions::isEnabled(Side side, unsigned char option) const
{
    return states[side][option] == Yes;
}

bool TelnetOptions::isSettled(Side side, unsigned char option) const
{
    // An option never asked for is No and so counts as settled; after enable() it is unsettled
    // until the reply.
    return states[side][option] == Yes || states[side][option] == No;
}

QByteArray TelnetOptions::enable(Side side, unsigned char option)
{
    State &state = states[side][option];
    if (state != No) {
        return QByteArray();
    }
    state = WantYes;
    return Telnet::command(side == Local ? Telnet::WILL : Telnet::DO, option);
}

QByteArray TelnetOptions::receive(TelnetEvent::Kind verb, unsigned char option)
{
    const bool on = verb == TelnetEvent::Will || verb == TelnetEvent::Do;
    // WILL and WONT speak of the server's side, DO and DONT of ours: WILL Echo looks up Remote
    // and, as Echo is not accepted, gets DONT Echo once.
    const Side side = verb == TelnetEvent::Will || verb == TelnetEvent::Wont ? Remote : Local;
    const Telnet::Byte yes = side == Local ? Telnet::WILL : Telnet::DO;
    const Telnet::Byte no = side == Local ? Telnet::WONT : Telnet::DONT;
    State &state = states[side][option];
    if (on) {
        switch (state) {
        case No:
            if (accepted(side, option)) {
                state = Yes;
                return Telnet::command(yes, option);
            }
            if (refused[side][option]) {
                return QByteArray();
            }
            refused[side][option] = true;
            return Telnet::command(no, option);
        case WantYes:
            // This yes answers our own request, so it gets no reply.
            state = Yes;
            break;
        case WantNo: // the server did not take the refusal; leave it off and say nothing
            state = No;
            break;
        case Yes:
            break;
        }
        return QByteArray();
    }
    // Only an option that was on has its end confirmed; a no to our pending request just clears
    // it.
    if (state == Yes) {
        state = No;
        return Telnet::command(no, option);
    }
    state = No;
    return QByteArray();
}
