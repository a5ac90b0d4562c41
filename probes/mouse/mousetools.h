// The PS/2 mouse tools mousident, mousreset, mouswhel and mousarm: each sends
// its sequence of mouse commands to the device and prints the answers. They
// share this code and differ only in their sequence.
#pragma once

#include "serial_line.h"

#include <cstdio>
#include <vector>

// PS/2 mouse command and answer bytes.
enum : unsigned char {
    PS2_READ_TYPE = 0xF2,
    PS2_DISABLE = 0xF5,
    PS2_RESET = 0xFF,
    PS2_SET_RATE = 0xF3,
    PS2_SET_RESOLUTION = 0xE8,
    PS2_SCALING_1_1 = 0xE6,
    PS2_DEFAULTS = 0xF6,
    PS2_ENABLE = 0xF4,
    PS2_ACK = 0xFA,
    PS2_SELF_TEST_PASSED = 0xAA,
};

// One step of a tool's sequence.
struct MouseStep {
    enum Kind { Flush, Send, Query } kind;
    std::vector<unsigned char> bytes;  // Send: the block; Query: the command
    const char *label;                 // Query: "device type" or "reset response"
};

struct MouseTool {
    const char *name;
    std::vector<MouseStep> steps;
};

// The tool of that name, or null.
const MouseTool *mouse_tool(const char *name);

// An open mouse device and where its answers are printed.
struct MouseDevice {
    SerialLineIo &io;
    int fd;
    FILE *out;
    int out_errno = 0;  // why the first answer could not be written, or 0
};

// How long the reading of one answer may take in all: well beyond the
// second a query gives the mouse to answer. A mouse that keeps sending
// acknowledgements is cut off here as a silent one is.
constexpr int MOUSE_BYTE_WAIT_MS = 3000;

// Acknowledgements and self-test bytes printed for one query at most; a
// mouse sends two at most (a reset's FA AA), so more is a device that
// repeats itself.
constexpr int MOUSE_ACKS_MAX = 16;

// A terminal line (serial port, pseudo-terminal) is made raw, without flow
// control, for the tool's run: true with its settings kept in `saved` to be
// put back. Any other device (a kernel mouse node) is left as it is: false.
bool mouse_line_raw(MouseDevice &mouse, struct termios &saved);
void mouse_flush(MouseDevice &mouse);
void mouse_send(MouseDevice &mouse, const std::vector<unsigned char> &bytes);
// The answer byte, or -1 when no byte came at all. The reading ends at the
// first other byte, after MOUSE_ACKS_MAX acknowledgements or when
// MOUSE_BYTE_WAIT_MS have passed, whichever comes first; then the answer is
// the last byte read.
int readps2(MouseDevice &mouse);
void mouse_query(MouseDevice &mouse, unsigned char command, const char *label);

// The whole program: its status; answers on out, a failed open on err.
// Once the device is open the whole sequence is sent, whatever becomes of
// the answers (none of it when a signal is held already), and a terminal
// line's settings are put back.
int mouse_tool_main(const MouseTool &tool, int argc, char **argv, SerialLineIo &io, FILE *out, FILE *err);

// The program around mouse_tool_main. A tool stopped half-way would leave
// the mouse half programmed and its line raw: a reader that goes away
// (SIGPIPE) only makes the answers fail, and an interrupt, termination or
// hang-up is held until the sequence has ended and the line is put back.
// Signals ignored when the tool started stay ignored.
void mouse_hold_signals();
bool mouse_signal_held();
// After the run: a held signal now ends the tool as it would have at once;
// otherwise the status is returned.
int mouse_release_signals(int status);
