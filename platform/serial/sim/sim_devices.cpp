// Behaviour of the simulated serial devices.
#include "sim_devices.h"

#include <cctype>

namespace {

bool rose(int before, int after, int bit) {
    return !(before & bit) && (after & bit);
}

bool fell(int before, int after, int bit) {
    return (before & bit) && !(after & bit);
}

}  // namespace

void SimPnpDevice::lines_changed(SimSerialLine &line, int before, int after) {
    if (fell(before, after, SERIAL_LINE_DTR))
        line.cancel_sends();
    if ((after & SERIAL_LINE_DTR) && rose(before, after, SERIAL_LINE_RTS)) {
        line.send(answer_, delay_ms_);
        answers_++;
    }
}

void SimLegacyMouse::lines_changed(SimSerialLine &line, int before, int after) {
    const int both = SERIAL_LINE_DTR | SERIAL_LINE_RTS;
    bool answer = trigger_ == RtsRise ? (after & SERIAL_LINE_DTR) && rose(before, after, SERIAL_LINE_RTS)
                                      : (before & both) == 0 && (after & both) == both;
    if ((after & both) != both)
        line.cancel_sends();
    if (answer)
        line.send("M", delay_ms_);
}

void SimModem::received(SimSerialLine &line, const std::string &bytes) {
    for (char c : bytes) {
        line.send(std::string(1, c), 1);
        if (c == '\n')
            continue;
        if (c != '\r') {
            command_ += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            continue;
        }
        std::string command = command_;
        command_.clear();
        if (command == "AT")
            line.send("\r\nOK\r\n", 20);
        else if (command == "ATI9" && !ati9_id_.empty())
            line.send("\r\n" + ati9_id_ + "\r\n\r\nOK\r\n", 20);
        else if (command.compare(0, 2, "AT") == 0)
            line.send("\r\nERROR\r\n", 20);
    }
}

void SimStreamDevice::advance(SimSerialLine &line, long long until_ms) {
    while (next_ms_ <= until_ms) {
        if (next_ms_ >= line.now()) {
            line.send(std::string(1, static_cast<char>(byte_at_(count_))), static_cast<int>(next_ms_ - line.now()), 0);
        }
        count_++;
        next_ms_ += interval_ms_;
    }
}

std::function<unsigned char(uint64_t)> sim_noise(uint32_t seed, std::string alphabet) {
    return [seed, alphabet](uint64_t i) {
        // One step of a 64-bit mixer per byte keeps byte i independent of
        // how far the stream has been read.
        uint64_t z = (static_cast<uint64_t>(seed) << 32) + i + 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        if (alphabet.empty())
            return static_cast<unsigned char>(z);
        return static_cast<unsigned char>(alphabet[z % alphabet.size()]);
    };
}
