// Simulated serial devices for the probes' tests: a plug-and-play device
// answering the DTR/RTS enumeration, a legacy serial mouse, a Hayes modem
// and a device that sends on its own (a stream or line noise).
#pragma once

#include "sim_line.h"

#include <cstdint>
#include <functional>
#include <string>

// Answers the plug-and-play enumeration: when RTS rises while DTR is on, it
// sends its answer after delay_ms; dropping DTR stops an answer under way.
class SimPnpDevice : public SimDevice {
public:
    explicit SimPnpDevice(std::string answer, int delay_ms = 50, int status = 0)
        : answer_(std::move(answer)), delay_ms_(delay_ms), status_(status) {}
    int status_lines() const override { return status_; }
    void lines_changed(SimSerialLine &line, int before, int after) override;
    int answers() const { return answers_; }

private:
    std::string answer_;
    int delay_ms_;
    int status_;
    int answers_ = 0;
};

// A serial mouse without plug and play: it sends "M" when powered up.
class SimLegacyMouse : public SimDevice {
public:
    enum Trigger {
        RtsRise,  // RTS rising while DTR is on
        PowerUp,  // DTR and RTS rising together from both off
    };
    explicit SimLegacyMouse(Trigger trigger, int delay_ms = 20) : trigger_(trigger), delay_ms_(delay_ms) {}
    void lines_changed(SimSerialLine &line, int before, int after) override;

private:
    Trigger trigger_;
    int delay_ms_;
};

// A Hayes modem in command mode: echoes what it receives and answers "AT"
// with OK and "ATI9" with its plug-and-play identification (or ERROR when
// it has none). It holds DSR and CTS on.
class SimModem : public SimDevice {
public:
    explicit SimModem(std::string ati9_id = "") : ati9_id_(std::move(ati9_id)) {}
    int status_lines() const override { return SERIAL_LINE_DSR | SERIAL_LINE_CTS; }
    void received(SimSerialLine &line, const std::string &bytes) override;

private:
    std::string ati9_id_;
    std::string command_;
};

// Sends without being asked: byte_at(i) is its i-th byte, one every
// interval_ms from start_ms on.
class SimStreamDevice : public SimDevice {
public:
    SimStreamDevice(std::function<unsigned char(uint64_t)> byte_at, int interval_ms, long long start_ms = 0)
        : byte_at_(std::move(byte_at)), interval_ms_(interval_ms), next_ms_(start_ms) {}
    void advance(SimSerialLine &line, long long until_ms) override;
    uint64_t sent() const { return count_; }

private:
    std::function<unsigned char(uint64_t)> byte_at_;
    int interval_ms_;
    long long next_ms_;
    uint64_t count_ = 0;
};

// A PS/2 mouse on the line: it answers each command byte (and each
// parameter byte) with the acknowledgement 0xFA at once, 0xF2 with its
// device type after that, and 0xFF with 0xFA 0xAA 0x00. It records every
// byte it is sent. The sample rates 200, 100, 80 in a row switch it to
// `wheel_id`; the resolution knock 0, 3, 2, 1, then 3, 1, 2, 3 (with 1:1
// scaling around the first four) to `extended_id`, when those are not 0.
class SimPs2Mouse : public SimDevice {
public:
    enum Answering {
        Answers,
        AcksTypeThenStops,  // 0xF2 gets 0xFA and nothing more
        Silent,
    };
    struct Model {
        unsigned char wheel_id = 0x03;
        unsigned char extended_id = 0x00;
        Answering answering = Answers;
    };
    explicit SimPs2Mouse(Model model) : model_(model) {}
    void received(SimSerialLine &line, const std::string &bytes) override;
    const std::string &heard() const { return heard_; }

private:
    void command(SimSerialLine &line, unsigned char byte);

    Model model_;
    std::string heard_;
    unsigned char id_ = 0x00;
    int parameter_for_ = -1;  // the command whose parameter byte comes next
    std::string rates_;       // the last three sample rates
    std::string knock_;       // resolutions set since the last other command
};

// Reproducible pseudo-random bytes for noise; with a non-empty alphabet
// only its bytes are drawn.
std::function<unsigned char(uint64_t)> sim_noise(uint32_t seed, std::string alphabet = "");
