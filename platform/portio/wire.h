// The line protocol between a program whose ports are simulated
// (QN_PORTIO_SIM) and the test that serves the simulated space, over a Unix
// stream socket. Each call is one request line and waits for one reply line,
// so the space sees the calls in the program's order:
//
//   ioperm <from> <count> <on>     inb <port>      inw <port>
//   outb <port> <value>            outw <port> <value>
//   open <flags> <path>            close <fd>      sleep <microseconds>
//
// Numbers are decimal; the path runs to the end of the line. The reply is
// "<result> <errno>": the value read, or the call's result and, when it
// failed, its errno (0 otherwise).
#pragma once

namespace qnportio {

// Longest request or reply line, its line feed included.
constexpr unsigned long PORTIO_WIRE_LINE_MAX = 4200;

}  // namespace qnportio
