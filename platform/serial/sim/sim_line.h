// A serial line for tests: a pseudo-terminal whose far side is a simulated
// device. Pseudo-terminals have no modem-control lines, so DTR and RTS are
// carried here and shown to the device in the order they change; every wait
// runs on a virtual clock, so a probe's sequence of line changes and pauses
// is checked exactly and without real delays. Data still travels through
// the real pseudo-terminal.
#pragma once

#include "serial_line.h"

#include <deque>
#include <string>
#include <vector>

struct SimLineEvent {
    enum Kind { Open, Close, Lines, Settings, HostSent, DeviceSent, Flush };
    Kind kind = Open;
    long long at_ms = 0;
    int lines = 0;       // Lines: DTR and RTS as the host set them
    int data_bits = 0;   // Settings
    int stop_bits = 0;   // Settings
    speed_t speed = 0;   // Settings
    std::string bytes;   // HostSent, DeviceSent; Flush: what it dropped
};

class SimSerialLine;

// What sits on the far side of the line. Each hook runs at the line's
// current virtual time; the device answers through SimSerialLine::send.
class SimDevice {
public:
    virtual ~SimDevice() = default;
    // The lines the device drives (DSR, CTS, CD, RI).
    virtual int status_lines() const { return 0; }
    virtual void lines_changed(SimSerialLine &line, int before, int after) {}
    virtual void settings_changed(SimSerialLine &line) {}
    virtual void received(SimSerialLine &line, const std::string &bytes) {}
    // Time is about to pass up to until_ms: a device that sends on its own
    // schedules its bytes up to then.
    virtual void advance(SimSerialLine &line, long long until_ms) {}
};

class SimSerialLine : public SerialLineIo {
public:
    // One character at 1200 baud with ten bits a frame.
    static constexpr int kByteMs = 8;

    explicit SimSerialLine(SimDevice &device);
    ~SimSerialLine() override;
    SimSerialLine(const SimSerialLine &) = delete;
    SimSerialLine &operator=(const SimSerialLine &) = delete;

    // The pseudo-terminal's own path; open() also accepts any alias given.
    const std::string &port_path() const { return slave_path_; }
    void add_alias(const std::string &path) { aliases_.push_back(path); }
    // A port that carries 8 data bits only, as pseudo-terminals and
    // emulators' virtual ports do: a 7-bit setting is refused (EINVAL).
    void set_eight_bits_only(bool only) { eight_bits_only_ = only; }
    const std::vector<SimLineEvent> &events() const { return events_; }

    // The device's side.
    long long now() const { return now_; }
    int host_data_bits() const;
    // Queues bytes behind those already queued, the first after delay_ms,
    // then one every byte_ms, as a UART would send them.
    void send(const std::string &bytes, int delay_ms = 0, int byte_ms = kByteMs);
    void cancel_sends() { outgoing_.clear(); }

    // SerialLineIo
    int open(const char *path, int flags) override;
    int close(int fd) override;
    int set_status_flags(int fd, int flags) override;
    int get_settings(int fd, struct termios *settings) override;
    int set_settings(int fd, const struct termios *settings) override;
    int flush_input(int fd) override;
    int get_modem_lines(int fd, int *lines) override;
    int set_modem_lines(int fd, int lines) override;
    int wait_readable(int fd, int timeout_ms) override;
    ssize_t read(int fd, void *buf, size_t count) override;
    ssize_t write(int fd, const void *buf, size_t count) override;
    long long now_ms() override { return now_; }
    void sleep_ms(int ms) override;

private:
    struct Outgoing {
        long long due;
        unsigned char byte;
    };

    bool known(int fd) const;
    void advance_to(long long t);
    void deliver(long long upto);
    int await_host_readable(int fd);
    void log(SimLineEvent e);

    SimDevice &device_;
    // The settings as the host made them. A pseudo-terminal keeps only 8
    // data bits without parity, so those are simulated here.
    struct termios settings_;
    int master_ = -1;
    int slave_ = -1;  // held open so the line and its settings outlive the probe's opens
    std::string slave_path_;
    std::vector<std::string> aliases_;
    bool eight_bits_only_ = false;
    std::vector<int> host_fds_;
    long long now_ = 0;
    int host_lines_ = 0;
    size_t in_flight_ = 0;  // delivered to the host side, not read yet
    std::deque<Outgoing> outgoing_;
    std::vector<SimLineEvent> events_;
};
