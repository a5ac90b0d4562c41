// The IEEE 1284 peripheral model: its lines follow the host's control edges.
#include "ieee1284.h"

namespace qnportio {

namespace {

enum : uint16_t { DATA = 0, STATUS = 1, CONTROL = 2 };
// Control bits as the register holds them; nStrobe, nAutoFd and nSelectIn
// are inverted on their way to the lines.
enum : uint8_t { C_STROBE = 0x01, C_AUTOFD = 0x02, C_SELECTIN = 0x08 };

// The request the model has data for: the Device ID in nibble mode.
constexpr int REQUEST_DEVICE_ID = 0x04;

}  // namespace

// Answers that have come due are applied first, so a host polling the status register sees the
// lines as of the current virtual time.
uint8_t SimIeee1284Peripheral::read8(SimPortSpace &space, uint16_t offset) {
    settle(space);
    switch (offset) {
    case DATA: return data_;
    // Lines at rest read as 0xD8: nFault 0x08, select 0x10, nAck 0x40, and 0x80 because busy is
    // low.
    case STATUS:
        // Busy reaches the register inverted; the three low bits are unused.
        return static_cast<uint8_t>((lines_.nFault ? 0x08 : 0) | (lines_.select ? 0x10 : 0) |
                                    (lines_.pError ? 0x20 : 0) | (lines_.nAck ? 0x40 : 0) |
                                    (lines_.busy ? 0 : 0x80));
    case CONTROL: return control_;
    default: return 0xFF;
    }
}

// Only a control write can move the state machine. A data write just stores the byte until nStrobe
// latches it, and a status write has no effect.
void SimIeee1284Peripheral::write8(SimPortSpace &space, uint16_t offset, uint8_t value) {
    settle(space);
    if (offset == DATA) {
        data_ = value;
    } else if (offset == CONTROL) {
        uint8_t before = control_;
        control_ = value;
        controlChanged(space, before, value);
    }
}

// Queues the new lines to appear after `answer_us`. Callers set state_ before calling, because a
// used-up answer budget replaces it with Ignoring; answers queued earlier still arrive.
void SimIeee1284Peripheral::answer(SimPortSpace &space, const Lines &lines) {
    if (behaviour_.answers >= 0 && answered_ >= behaviour_.answers) {
        state_ = Ignoring;
        return;
    }
    answered_++;
    pending_.emplace_back(space.now_us() + behaviour_.answer_us, lines);
    // With a delay of 0 the answer is due already and shows without waiting for the next register
    // access.
    settle(space);
}

// Each answer has the same delay, so the queue is in order of due time and looking at its front is
// enough.
void SimIeee1284Peripheral::settle(SimPortSpace &space) {
    while (!pending_.empty() && pending_.front().first <= space.now_us()) {
        lines_ = pending_.front().second;
        pending_.pop_front();
    }
}

// The test for an empty ID also protects the modulo by its size in controlChanged(), which an
// endless peripheral would otherwise reach.
bool SimIeee1284Peripheral::hasData() const {
    if (requested_ != REQUEST_DEVICE_ID || behaviour_.device_id.empty())
        return false;
    return behaviour_.endless || next_byte_ < behaviour_.device_id.size();
}

// Advances the state on the edges between two control values. A set register bit means a low line
// for the three signals used here, so `lowered` looks for a bit going from 0 to 1.
void SimIeee1284Peripheral::controlChanged(SimPortSpace &space, uint8_t before, uint8_t after) {
    auto lowered = [&](uint8_t bit) { return !(before & bit) && (after & bit); };  // line went low
    auto raised = [&](uint8_t bit) { return (before & bit) && !(after & bit); };   // line went high
    bool selectInHigh = !(after & C_SELECTIN);
    bool autoFdLow = after & C_AUTOFD;
    // The lines as the last answer (due or not) leaves them.
    Lines next = pending_.empty() ? lines_ : pending_.back().second;

    switch (state_) {
    case Idle:
        // Either line may move last, or both in one write, as when control goes from 0x0C to 0x06.
        // Both levels must hold, and one of the two edges must have just happened.
        if (behaviour_.negotiates && selectInHigh && autoFdLow && (raised(C_SELECTIN) || lowered(C_AUTOFD))) {
            state_ = Negotiating;
            next.nAck = false;
            next.pError = next.select = next.nFault = true;
            answer(space, next);
        }
        break;
    case Negotiating:
    case Latched:
        // A host that gives up on the negotiation drops nSelectIn.
        if (lowered(C_SELECTIN)) {
            state_ = Idle;
            answer(space, Lines());
            break;
        }
        if (state_ == Latched) {
            // nStrobe must be high again by the write that raises nAutoFd; otherwise this edge
            // passes without an answer.
            if (!(after & C_STROBE) && raised(C_AUTOFD)) {
                state_ = Reverse;
                next.pError = false;
                next.nFault = !hasData();
                next.select = false;  // XFlag low: nibble mode
                next.nAck = true;
                answer(space, next);
            }
        } else if (lowered(C_STROBE)) {
            // The host must have written the request byte before this edge. Sending restarts at
            // the low half of the first byte, and no line changes yet.
            requested_ = data_;
            next_byte_ = 0;
            high_half_ = false;
            state_ = Latched;
        }
        break;
    case Reverse:
        if (lowered(C_SELECTIN)) {
            state_ = Terminating;
            next.busy = true;
            next.nAck = false;
            answer(space, next);
        } else if (lowered(C_AUTOFD) && hasData()) {
            const std::string &id = behaviour_.device_id;
            // An endless peripheral lets next_byte_ grow past the ID, and the modulo wraps it:
            // index 5 of a 4-byte ID gives byte 1. The unsigned type keeps the shift below within
            // 0 to 15.
            unsigned char byte = static_cast<unsigned char>(id[next_byte_ % id.size()]);
            // The byte 0x4D goes out as 0xD and then 0x4. For 0xD nFault, pError and busy are high
            // and select is low.
            unsigned nibble = high_half_ ? byte >> 4 : byte & 0x0F;
            state_ = NibbleOut;
            next.nFault = nibble & 1;
            next.select = nibble & 2;
            next.pError = nibble & 4;
            next.busy = nibble & 8;
            next.nAck = false;
            nibbles_++;
            answer(space, next);
        }
        break;
    case NibbleOut:
        if (raised(C_AUTOFD)) {
            // The byte is finished only after its high half. The flip below then makes high_half_
            // false, and only in that case is nFault set anew to tell whether more data follows.
            if (high_half_)
                next_byte_++;
            high_half_ = !high_half_;
            state_ = Reverse;
            next.nAck = true;
            if (!high_half_)
                next.nFault = !hasData();
            answer(space, next);
        }
        break;
    case Terminating:
        if (lowered(C_AUTOFD)) {
            state_ = Terminated;
            next.busy = false;
            next.nAck = true;
            answer(space, next);
        }
        break;
    case Terminated:
        if (raised(C_AUTOFD)) {
            // Back at rest, ready for another negotiation; requested_ keeps the last request until
            // a new one is latched.
            state_ = Idle;
            answer(space, Lines());
        }
        break;
    case Ignoring:
        // There is no way out of this state: the lines stay as the last permitted answer left
        // them.
        break;
    }
}

}  // namespace qnportio
