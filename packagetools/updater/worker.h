// freshlane's worker: the update script's commands, the chosen mirror and
// the run of pakvane. Everything here except MirrorSave runs on the worker
// (main) thread; failures go to the GUI thread as error requests. Every
// wait for the script gives up once quit is set (the user closed the
// waiting window): the script is stopped and the command ends quietly.
#pragma once

#include "reply.h"
#include "state.h"

#include <string>
#include <sys/types.h>
#include <vector>

// FRESHLANE_SCRIPT, default "/usr/X11R6/bin/freshlane.pm".
std::string update_script_path();

// Reads a string array of triples from the script's pipe into out: false
// (out untouched) when the reply is cut short or malformed, or its string
// count is not a multiple of three.
bool read_mirrors(int fd, std::vector<Mirror> *out, const ReadCancel &cancelled = nullptr);
bool read_updates(int fd, std::vector<Update> *out, const ReadCancel &cancelled = nullptr);

// The mirror list from the script (sub-command null for none): a usable,
// non-empty list is stored with b_mirrors; anything else is the list's
// failure: its error window and quit = 1.
void get_mirrors_(const char *subcommand);
void get_mirrors();
void get_mirrors_norc();
// "--local": the current directory as the only mirror; one that cannot be
// read is the mirror list's failure.
void set_local_mirror();

// "rpms" with the chosen mirror's base, or "rpms2" with the current list's
// file names; a failed status or an unusable reply shows its window. Always
// ends with b_what_to_update set (an unusable reply leaves the list empty).
void get_what_to_update();

// "save": the script reads the chosen mirror's base and "\n". It runs on
// the GUI thread, as the mirror is chosen, so it never blocks: the script
// starts when this is made, and each step writes what of the input the
// script takes now, drains its output and looks for its end; the GUI steps
// it from its polls. One still running when stopped or destroyed gets
// SIGTERM, SIGKILL after a short grace, and is reaped.
class MirrorSave {
public:
    MirrorSave();
    ~MirrorSave();
    MirrorSave(const MirrorSave &) = delete;
    MirrorSave &operator=(const MirrorSave &) = delete;

    // True once the save is over.
    bool step();
    void stop();
    // Empty when the script took the whole base and exited with 0; else
    // why the save did not complete.
    const std::string &failure() const { return outcome; }

private:
    void closeFds();

    std::string input;
    size_t written = 0;
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string outcome;
};

// pakvane with one URL per selected update; b_go afterwards, or, when
// pakvane cannot be run, its error window and quit = 1.
void run_installer();

// The request loop: runs requests until quit is set.
void serve_requests();
