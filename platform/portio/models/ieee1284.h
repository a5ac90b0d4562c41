// A peripheral on a PC parallel port that speaks IEEE 1284 negotiation and
// reverse nibble mode, and hands out its Device ID. It sits behind the
// port's three registers (data, status, control at base, base + 1, base + 2)
// and answers each edge the host makes on the control lines, after
// `answer_us` of the space's virtual time:
//   negotiation: nSelectIn high and nAutoFd low -> nAck low with PError,
//     Select and nFault high; the extensibility byte latched on nStrobe low;
//     nStrobe and nAutoFd high again -> PError low, nFault low when it has
//     data for the request (0x04: Device ID in nibble mode), nAck high;
//   each nibble: nAutoFd low -> the nibble on nFault, Select, PError and
//     Busy (bits 0 to 3, low nibble first), nAck low; nAutoFd high -> nAck
//     high, and after a byte's second nibble nFault high once nothing is left;
//   termination: nSelectIn low -> Busy high and nAck low; nAutoFd low ->
//     both back; nAutoFd high -> idle as a plain printer.
// A peripheral with `negotiates` false is a printer of the old kind that
// never answers the negotiation.
#pragma once

#include "simports.h"

#include <deque>
#include <string>

namespace qnportio {

class SimIeee1284Peripheral : public SimPortDevice {
public:
    struct Behaviour {
        bool negotiates = true;
        // What it sends for a Device ID request: the two length bytes and
        // the text, exactly as given.
        std::string device_id;
        // Never runs out: after the ID's last byte it starts over, and nFault
        // never rises for "no more data".
        bool endless = false;
        long long answer_us = 0;
        // Goes silent after this many answers (each line change it makes in
        // reply to the host counts once); -1 answers for ever.
        long answers = -1;
    };

    explicit SimIeee1284Peripheral(Behaviour behaviour) : behaviour_(std::move(behaviour)) {}

    uint8_t read8(SimPortSpace &space, uint16_t offset) override;
    void write8(SimPortSpace &space, uint16_t offset, uint8_t value) override;

    // The extensibility byte latched at the last negotiation (-1: none yet).
    int requested() const { return requested_; }
    // Nibbles handed out so far.
    long nibbles_sent() const { return nibbles_; }

private:
    struct Lines {
        bool nFault = true, select = true, pError = false, nAck = true, busy = false;
    };
    enum State { Idle, Negotiating, Latched, Reverse, NibbleOut, Terminating, Terminated, Ignoring };

    void answer(SimPortSpace &space, const Lines &lines);
    void settle(SimPortSpace &space);
    void controlChanged(SimPortSpace &space, uint8_t before, uint8_t after);
    bool hasData() const;

    Behaviour behaviour_;
    State state_ = Idle;
    uint8_t data_ = 0;
    uint8_t control_ = 0x0C;  // nInit high, nSelectIn low: a printer port at rest
    Lines lines_;
    std::deque<std::pair<long long, Lines>> pending_;  // (due, lines)
    long answered_ = 0;
    int requested_ = -1;
    size_t next_byte_ = 0;
    bool high_half_ = false;
    long nibbles_ = 0;
};

}  // namespace qnportio
