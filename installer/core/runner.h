// The program runner: outside programs (the loader under its own name,
// mke2fs, rmmod) as child processes; in test mode it only shows the command.
#pragma once

#include <string>

// The child's standard output goes to the fifth console.
enum { RUN_SHOW_OUTPUT = 1 };

// Gives the child's exit status, -1 when it was killed by a signal or cannot
// be run, and in test mode 0 ("Succeed") or 1 ("Fail"). `input` is written to
// the child's standard input; `output`, when given, receives its standard
// output.
int spawnProgramFull(int flags, const char *root, const char *path, char *const argv[],
                     const char *input, std::string *output);
int spawnProgramCapture(int flags, const char *path, char *const argv[], const char *input,
                        std::string *output);
int spawnProgram(int flags, const char *path, char *const argv[]);
int spawnProgramInRoot(int flags, const char *root, const char *path, char *const argv[]);

// Sleeps `seconds` whole: a signal (the screen's resize, say) does not
// shorten the pause, which goes on for the time that is left.
void sleepSeconds(unsigned seconds);

// Whether an exec could start the program at `path`: a regular file this
// process may execute and, for a script ("#!"), its interpreter likewise.
// False with the reason in `why` (a file that is only readable, a
// directory, a script whose interpreter is missing). A program whose own
// loader is missing still passes: only its exec can tell.
bool programCanRun(const char *path, std::string *why);
