// pikrow: lets a script's user pick one item from a list; the answer is
// the exit status (the item's number from 1, modulo 256; 0 for none).
#include "chooser.h"
#include "standard_descriptors.h"
#include "support.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // Nothing chosen, should even that fail.
    qn::keepStandardDescriptors(0);
    initlocale("pikrow");
    if (argc < 2) {
        fprintf(stderr, _("usage: pikrow message <list>\n"));
        return 1;
    }
    // Not the command line: every argument is the message or an item, even
    // one that looks like a GTK option.
    if (!gtk_init_check(nullptr, nullptr)) {
        // Status 1 would read as "the first item"; nothing was chosen.
        fprintf(stderr, _("pikrow: cannot open the display\n"));
        return 0;
    }
    return chooser(argv[1], argv + 2);
}
