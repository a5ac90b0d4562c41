// freshlane: offers the updates a mirror has for the installed packages and
// installs the chosen ones through pakvane. The main thread is the worker;
// the GUI thread owns the windows.
#include "handoff_gtk.h"
#include "standard_descriptors.h"
#include "support.h"
#include "windows.h"
#include "worker.h"

#include <rpm/rpmlib.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    qn::keepStandardDescriptors(2);
    initlocale("freshlane");
    // A script that stops reading what we write to it must not end us.
    signal(SIGPIPE, SIG_IGN);
    if (rpmReadConfigFiles(nullptr, nullptr) != 0) {
        fprintf(stderr, "freshlane: %s\n", _("cannot read the package library's configuration"));
        return 2;
    }
    init_gtk(&argc, &argv, gui_main);
    if (argc == 2 && streq(argv[1], "--local")) {
        set_local_mirror();
    } else if (argc != 1) {
        fprintf(stderr, _("usage: freshlane [--local]\n"));
        fflush(nullptr);
        // The GUI thread is already waiting for mirrors; nothing to close.
        _exit(1);
    } else {
        get_mirrors();
    }
    serve_requests();
    wait_gtk();
    return get_quit() + 1;
}
