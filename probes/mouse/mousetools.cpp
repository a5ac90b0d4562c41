// The shared part of the PS/2 mouse tools: the device operations, the four
// sequences, and the program around them.
#include "mousetools.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>

namespace {

constexpr int ANSWER_WAIT_MS = 1000;
const char DEFAULT_DEVICE[] = "/dev/mouse";

MouseStep flush() { return {MouseStep::Flush, {}, nullptr}; }
MouseStep send(std::vector<unsigned char> bytes) { return {MouseStep::Send, std::move(bytes), nullptr}; }
MouseStep query(unsigned char command, const char *label) { return {MouseStep::Query, {command}, label}; }

std::vector<MouseStep> operator+(std::vector<MouseStep> a, const std::vector<MouseStep> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const char TYPE[] = "device type";
const char RESET[] = "reset response";

const std::vector<MouseStep> RESET_SEQUENCE = {
    send({PS2_DISABLE}), flush(), query(PS2_READ_TYPE, TYPE),
    query(PS2_RESET, RESET), flush(), query(PS2_READ_TYPE, TYPE),
};

// The type asked twice after a switch: the first answer may still be the
// old one.
const std::vector<MouseStep> TYPE_TWICE = {
    flush(), query(PS2_READ_TYPE, TYPE), flush(), query(PS2_READ_TYPE, TYPE),
};

const MouseTool MOUSE_TOOLS[] = {
    {"mousident", {flush(), query(PS2_READ_TYPE, TYPE)}},
    {"mousreset", RESET_SEQUENCE},
    {"mouswhel",
     RESET_SEQUENCE + std::vector<MouseStep>{send({PS2_SET_RATE, 200, PS2_SET_RATE, 100, PS2_SET_RATE, 80})} +
         TYPE_TWICE},
    {"mousarm",
     RESET_SEQUENCE +
         std::vector<MouseStep>{
             send({PS2_SCALING_1_1, PS2_SET_RESOLUTION, 0x00, PS2_SET_RESOLUTION, 0x03, PS2_SET_RESOLUTION, 0x02,
                   PS2_SET_RESOLUTION, 0x01, PS2_SCALING_1_1, PS2_SET_RESOLUTION, 0x03, PS2_SET_RESOLUTION, 0x01,
                   PS2_SET_RESOLUTION, 0x02, PS2_SET_RESOLUTION, 0x03}),
             send({PS2_DEFAULTS, PS2_SCALING_1_1, PS2_ENABLE, PS2_SET_RATE, 0x64, PS2_SET_RESOLUTION, 0x03}),
         } +
         TYPE_TWICE},
};

}  // namespace

const MouseTool *mouse_tool(const char *name) {
    for (const MouseTool &tool : MOUSE_TOOLS)
        if (std::strcmp(tool.name, name) == 0)
            return &tool;
    return nullptr;
}

bool mouse_line_raw(MouseDevice &mouse, struct termios &saved) {
    if (mouse.io.get_settings(mouse.fd, &saved) != 0)
        return false;
    // As a terminal leaves them, a device's XOFF (0x13) would stop every
    // later command for good, canonical input would hold back each lone
    // answer byte, and echo would send the mouse its own answers.
    struct termios raw = saved;
    cfmakeraw(&raw);
    raw.c_iflag &= ~(IXON | IXOFF | IXANY);
    raw.c_cflag &= ~CRTSCTS;
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    mouse.io.set_settings(mouse.fd, &raw);
    return true;
}

void mouse_flush(MouseDevice &mouse) {
    // A device that is no terminal has no input queue to drop: nothing to do.
    mouse.io.flush_input(mouse.fd);
}

void mouse_send(MouseDevice &mouse, const std::vector<unsigned char> &bytes) {
    // One write, as the mouse driver takes a command block; an unwritten
    // block shows as a mouse that does not answer.
    mouse.io.write(mouse.fd, bytes.data(), bytes.size());
}

namespace {

// Answers go on being printed after one could not be: the first failure's
// reason is what the tool reports at the end.
void noteOutput(MouseDevice &mouse, int result) {
    if (result < 0 && mouse.out_errno == 0)
        mouse.out_errno = errno != 0 ? errno : EIO;
}

__attribute__((format(printf, 2, 3))) void print(MouseDevice &mouse, const char *format, ...) {
    va_list args;
    va_start(args, format);
    errno = 0;
    noteOutput(mouse, std::vfprintf(mouse.out, format, args));
    va_end(args);
}

void flushOutput(MouseDevice &mouse) {
    errno = 0;
    noteOutput(mouse, std::fflush(mouse.out) == 0 ? 0 : -1);
}

}  // namespace

int readps2(MouseDevice &mouse) {
    int last = -1;
    // Neither a silent mouse nor one that never stops acknowledging may hold
    // the tool for ever or fill its output.
    const long long deadline = mouse.io.now_ms() + MOUSE_BYTE_WAIT_MS;
    int acks = 0;
    while (acks < MOUSE_ACKS_MAX) {
        long long left = deadline - mouse.io.now_ms();
        if (left <= 0 || mouse.io.wait_readable(mouse.fd, static_cast<int>(left)) != 1)
            return last;
        unsigned char byte;
        ssize_t n = mouse.io.read(mouse.fd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            return last;
        last = byte;
        if (byte != PS2_ACK && byte != PS2_SELF_TEST_PASSED)
            return last;
        print(mouse, "<%02X>", byte);
        flushOutput(mouse);
        acks++;
    }
    return last;
}

void mouse_query(MouseDevice &mouse, unsigned char command, const char *label) {
    mouse_send(mouse, {command});
    mouse.io.sleep_ms(ANSWER_WAIT_MS);
    int answer = readps2(mouse);
    if (answer < 0) {
        print(mouse, "%s=none (no answer)\n", label);
        return;
    }
    print(mouse, "%s=%02X(%4d)\n", label, answer, static_cast<int>(static_cast<signed char>(answer)));
}

int mouse_tool_main(const MouseTool &tool, int argc, char **argv, SerialLineIo &io, FILE *out, FILE *err) {
    const char *path = argc > 1 ? argv[1] : DEFAULT_DEVICE;
    // A serial port would otherwise hold the open until carrier comes.
    int fd = io.open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::fprintf(err, "%s: cannot open %s: %s\n", tool.name, path, std::strerror(errno));
        return 1;
    }
    io.set_status_flags(fd, 0);
    MouseDevice mouse{io, fd, out};
    struct termios saved;
    bool terminal = mouse_line_raw(mouse, saved);
    // Stopped before its first command, a tool leaves the mouse as it was.
    for (const MouseStep &step : mouse_signal_held() ? std::vector<MouseStep>() : tool.steps) {
        switch (step.kind) {
        case MouseStep::Flush: mouse_flush(mouse); break;
        case MouseStep::Send: mouse_send(mouse, step.bytes); break;
        case MouseStep::Query: mouse_query(mouse, step.bytes[0], step.label); break;
        }
    }
    if (terminal)
        io.set_settings(fd, &saved);
    io.close(fd);
    // Answers that never reached their reader are no success.
    flushOutput(mouse);
    if (mouse.out_errno != 0) {
        std::fprintf(err, "%s: cannot write the answers: %s\n", tool.name, std::strerror(mouse.out_errno));
        return 1;
    }
    return 0;
}

namespace {

const int HELD_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile sig_atomic_t heldSignal = 0;

void holdSignal(int signal) {
    if (heldSignal == 0)
        heldSignal = signal;
}

}  // namespace

void mouse_hold_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    for (int signal : HELD_SIGNALS) {
        struct sigaction old;
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction held = {};
        held.sa_handler = holdSignal;
        sigemptyset(&held.sa_mask);
        // The device's reads and writes go on where the signal found them.
        held.sa_flags = SA_RESTART;
        sigaction(signal, &held, nullptr);
    }
}

bool mouse_signal_held() {
    return heldSignal != 0;
}

int mouse_release_signals(int status) {
    int signal = heldSignal;
    if (signal == 0)
        return status;
    std::signal(signal, SIG_DFL);
    raise(signal);
    return 128 + signal;
}
