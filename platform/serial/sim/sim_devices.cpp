// Behaviour of the simulated serial devices.
#include "sim_devices.h"

#include <cctype>

namespace {

// Plays serial devices that react to control-line edges, received bytes or passing time, and
// answer by queueing delayed bytes on the simulated line. Edges come from comparing the line masks
// before and after a change, so a line that stays put triggers nothing. Devices that take commands
// keep partial input between calls, so how the bytes are grouped does not matter.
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
    // RTS may rise together with DTR or after it, but DTR rising while RTS is already high gives
    // no answer.
    if ((after & SERIAL_LINE_DTR) && rose(before, after, SERIAL_LINE_RTS)) {
        line.send(answer_, delay_ms_);
        answers_++;
    }
}

void SimLegacyMouse::lines_changed(SimSerialLine &line, int before, int after) {
    const int both = SERIAL_LINE_DTR | SERIAL_LINE_RTS;
    // Without RtsRise both lines must go up in one change: 0x000 to 0x006 answers, 0x002 to 0x006
    // does not.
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
        // Exact commands are tested before the bare AT prefix, which catches the rest as errors,
        // ATI9 without an ID among them. Other text gets only its echo.
        if (command == "AT")
            line.send("\r\nOK\r\n", 20);
        else if (command == "ATI9" && !ati9_id_.empty())
            line.send("\r\n" + ati9_id_ + "\r\n\r\nOK\r\n", 20);
        else if (command.compare(0, 2, "AT") == 0)
            line.send("\r\nERROR\r\n", 20);
    }
}

void SimPs2Mouse::received(SimSerialLine &line, const std::string &bytes) {
    for (char c : bytes) {
        heard_ += c;
        if (model_.answering != Silent)
            command(line, static_cast<unsigned char>(c));
    }
}

void SimPs2Mouse::command(SimSerialLine &line, unsigned char byte) {
    // A PS/2 byte takes about a millisecond: on the line's millisecond clock
    // the answers are there at once.
    auto answer = [&line](const std::string &bytes) { line.send(bytes, 0, 0); };
    const std::string ack = "\xFA";
    // The byte after 0xF3 or 0xE8 is that command's parameter whatever its value, so it must be
    // handled before the switch.
    if (parameter_for_ >= 0) {
        int command = parameter_for_;
        parameter_for_ = -1;
        answer(ack);
        if (command == 0xF3) {
            // Keeps the last three rates: with three stored, the oldest is cut as the new one is
            // added. 200, 100, 80 in a row switches to the wheel ID.
            rates_ = (rates_ + static_cast<char>(byte)).substr(rates_.size() >= 2 ? rates_.size() - 2 : 0);
            if (rates_ == "\xC8\x64\x50" && model_.wheel_id)
                id_ = model_.wheel_id;
        } else {
            // Parameters 0 to 3 become digits. The whole string must match, so extra digits since
            // the last clear spoil the knock.
            knock_ += static_cast<char>('0' + byte);
            if (knock_ == "03213123" && model_.extended_id)
                id_ = model_.extended_id;
        }
        return;
    }
    switch (byte) {
    case 0xF3:
    case 0xE8:
        parameter_for_ = byte;
        answer(ack);
        return;
    case 0xE6:
        answer(ack);  // 1:1 scaling: part of the knock, which it does not break
        return;
    case 0xF2:
        answer(model_.answering == AcksTypeThenStops ? ack : ack + static_cast<char>(id_));
        break;
    case 0xFF:
        id_ = 0x00;
        rates_.clear();
        // The zero byte is built separately because a literal appended as a C string would stop at
        // it.
        answer(ack + "\xAA" + std::string(1, '\0'));
        break;
    default:
        answer(ack);
        break;
    }
    // Reached only by commands that break the knock; 0xF3, 0xE8 and 0xE6 return earlier.
    knock_.clear();
}

void SimStreamDevice::advance(SimSerialLine &line, long long until_ms) {
    while (next_ms_ <= until_ms) {
        // Overdue bytes are counted but not sent. With the next byte due at 100, an interval of
        // 10, the clock at 125 and until_ms 140, those for 100 to 120 are skipped and 130 and 140
        // go out with delays 5 and 15.
        if (next_ms_ >= line.now()) {
            line.send(std::string(1, static_cast<char>(byte_at_(count_))), static_cast<int>(next_ms_ - line.now()), 0);
        }
        count_++;
        next_ms_ += interval_ms_;
    }
}

std::function<unsigned char(uint64_t)> sim_noise(uint32_t seed, std::string alphabet) {
    // Seed and alphabet are captured by value, so the function outlives this call and gives the
    // same byte for the same index.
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
