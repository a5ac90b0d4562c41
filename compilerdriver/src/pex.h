// Starting and reaping the members of a pipeline over vfork, exec and pipe,
// with the interface of libiberty's pexecute and pwait. A program that
// cannot be executed fails in the child, which exits with a non-zero status
// (the line saying why is written when the child has gone), so the caller
// sees a failed command like any other.
#pragma once

enum {
    PEX_FIRST = 1,   // the first member of a pipeline (reads our standard input)
    PEX_LAST = 2,    // the last member (writes our standard output)
    PEX_SEARCH = 4,  // search the system's program path
    PEX_VERBOSE = 8, // no effect here; kept for the interface
};

// Returns the child's process id, or -1 with *errmsg_fmt naming the failed
// step ("pipe" or "vfork") and *errmsg_arg null.
int pexecute(const char *program, char *const *argv, const char *this_pname, const char *temp_base,
             const char **errmsg_fmt, const char **errmsg_arg, int flags);

// Waits for `pid`; returns it with its wait status, or -1.
int pwait(int pid, int *status, int flags);
