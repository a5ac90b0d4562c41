// Diagnostics of the compiler driver: every message begins with the program
// name; `die` ends the run with status 1 after removing the temporary files,
// an internal consistency failure ends it with status 33 and removes nothing.
#pragma once

#include <string>

// The program name printed before every diagnostic (argv[0] after its last "/").
extern std::string program_name;

// How the run ends. Tests and fuzz targets replace it so that a fatal error
// does not end their own process; the replacement must not return.
using ExitHook = void (*)(int status);
extern ExitHook exit_hook;

[[noreturn]] void zorc_exit(int status);

[[noreturn]] void die(const char *format, ...) __attribute__((format(printf, 1, 2)));
void report_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void die_with_errno(const std::string &name);
void report_errno(const std::string &name);
[[noreturn]] void die_exec_failure(const char *format, const char *argument);

// An allocation failure anywhere ends the run as `die` does, with "virtual
// memory exhausted". The handler that `new` calls is installed at start-up
// with a reserve of memory that it gives back first, so that the message and
// the removal of the temporary files never need memory of their own.
[[noreturn]] void memory_exhausted();
void install_allocation_failure_handler();

// "%s:%d: Internal compiler error in function %s": status 33, nothing removed.
[[noreturn]] void internal_failure(const char *file, int line, const char *function);
#define ZORC_INTERNAL_FAILURE(function) internal_failure(__FILE__, __LINE__, function)
