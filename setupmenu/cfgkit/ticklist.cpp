// cfgkit-ticklist: the checklist front end that takes the items' status
// texts, and reports the checked tags on standard error.
#include "objects.h"

#include <cstdlib>
#include <strings.h>

int dialog_checklist_p(const char *title, const char *prompt, HELP_FILE &help, int height, int item_no,
                       const char *items[]) {
    if (item_no < 0)
        item_no = 0;
    char *status = static_cast<char *>(std::calloc(static_cast<size_t>(item_no) + 1, 1));
    if (!status) {
        endwin();
        std::fputs("\nCan't allocate memory in dialog_checklist().\n", stderr);
        std::exit(-1);
    }
    for (int i = 0; i < item_no; i++)
        status[i] = items[3 * i + 2] && strcasecmp(items[3 * i + 2], "on") == 0;
    int result = dialog_checklist(title, prompt, help, height, item_no, items, status);
    if (result == 0) {
        for (int i = 0; i < item_no; i++)
            if (status[i])
                std::fprintf(stderr, "\"%s\" ", items[3 * i]);
    }
    std::free(status);
    return result;
}
