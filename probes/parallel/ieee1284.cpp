// lptsniff's register steps: status waits, IEEE 1284 negotiation, nibble-mode
// reads and termination, each pause as long as the handshake asks.
#include "lptsniff.h"

#include <algorithm>

namespace {

constexpr int STATUS_POLLS = 20;
constexpr unsigned long POLL_US = 1000;
constexpr unsigned long SETTLE_US = 50;
constexpr unsigned long STROBE_US = 5000;

uint8_t status(ParallelPort &port) {
    return port.io.inb(static_cast<uint16_t>(port.base + LPT_STATUS));
}

// Control changes keep the bits they do not name: read, change, write back.
void changeControl(ParallelPort &port, uint8_t set, uint8_t clear) {
    uint16_t reg = static_cast<uint16_t>(port.base + LPT_CONTROL);
    uint8_t value = port.io.inb(reg);
    port.io.outb(static_cast<uint8_t>((value & ~clear) | set), reg);
}

void setControl(ParallelPort &port, uint8_t bits) { changeControl(port, bits, 0); }
void clearControl(ParallelPort &port, uint8_t bits) { changeControl(port, 0, bits); }

}  // namespace

int wait_status(ParallelPort &port, uint8_t mask, uint8_t value) {
    for (int i = 0; i < STATUS_POLLS; i++) {
        uint8_t s = status(port);
        port.io.usleep(POLL_US);
        if ((s & mask) == value)
            return 0;
    }
    return (status(port) & mask) == value ? 0 : 1;
}

int negotiate_1284(ParallelPort &port, uint8_t extensibility) {
    port.io.outb(extensibility, static_cast<uint16_t>(port.base + LPT_DATA));
    port.io.usleep(SETTLE_US);
    clearControl(port, LPT_NSELECTIN);
    setControl(port, LPT_NAUTOFD);
    if (wait_status(port, LPT_NFAULT | LPT_SELECT | LPT_PERROR | LPT_NACK, LPT_NFAULT | LPT_SELECT | LPT_PERROR)) {
        changeControl(port, LPT_NSELECTIN, LPT_NAUTOFD);
        return 0;
    }
    setControl(port, LPT_NSTROBE);
    port.io.usleep(STROBE_US);
    clearControl(port, LPT_NSTROBE);
    port.io.usleep(SETTLE_US);
    clearControl(port, LPT_NAUTOFD);
    return wait_status(port, LPT_PERROR, 0) == 0 ? 1 : 2;
}

size_t read_nibbles(ParallelPort &port, unsigned char *buffer, size_t capacity) {
    size_t count = 0;
    // The ID's own length field is read first; it then sets the limit.
    size_t wanted = ID_LENGTH_BYTES;
    bool high = false;
    unsigned char byte = 0;
    unsigned char length_field[ID_LENGTH_BYTES] = {};
    while (count < wanted) {
        setControl(port, LPT_NAUTOFD);
        if (wait_status(port, LPT_NACK, 0)) {
            clearControl(port, LPT_NAUTOFD);
            break;
        }
        uint8_t s = status(port);
        unsigned nibble = ((s & LPT_NFAULT) ? 1 : 0) | ((s & LPT_SELECT) ? 2 : 0) | ((s & LPT_PERROR) ? 4 : 0) |
                          ((s & LPT_BUSY) ? 0 : 8);
        clearControl(port, LPT_NAUTOFD);
        if (wait_status(port, LPT_NACK, LPT_NACK))
            break;
        if (!high) {
            byte = static_cast<unsigned char>(nibble);
            high = true;
            continue;
        }
        byte = static_cast<unsigned char>(byte | nibble << 4);
        high = false;
        if (count < capacity)
            buffer[count] = byte;
        if (count < ID_LENGTH_BYTES)
            length_field[count] = byte;
        count++;
        // A long ID is read to its end, past the buffer, but a peripheral
        // that never says it is done (nFault) is stopped at the length it
        // announced, which counts the two length bytes themselves.
        if (count == ID_LENGTH_BYTES) {
            size_t announced = static_cast<size_t>(length_field[0]) << 8 | length_field[1];
            wanted = std::max(announced, ID_LENGTH_BYTES);
        }
        if (status(port) & LPT_NFAULT)
            break;
    }
    terminate_1284(port);
    return count;
}

void terminate_1284(ParallelPort &port) {
    changeControl(port, LPT_NSELECTIN, LPT_NAUTOFD);
    if (wait_status(port, LPT_BUSY, 0))
        return;
    setControl(port, LPT_NAUTOFD);
    wait_status(port, LPT_BUSY, LPT_BUSY);
    changeControl(port, LPT_NSELECTIN, LPT_NAUTOFD);
}
