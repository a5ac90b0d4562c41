// The step loop of the first stage: `installMain`, which runs the steps
// and hands over to the second stage. Only main() and the tests include this.
#pragma once

// The whole first stage; `main` of the program `install`.
int installMain(int argc, char **argv);
// SIGPIPE no longer ends the process (writes give EPIPE); its children
// still get the default action.
void catchBrokenPipes();
// Copies the boot floppy's kickstart file, open on `in` (-1 when it could
// not be opened, errno saying why), to `to`, where the restarted installer
// reads it: 0, or 1 after the window that says why.
int copyFloppyKickstart(int in, const char *to);
