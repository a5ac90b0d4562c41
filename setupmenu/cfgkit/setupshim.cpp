// cfgkit-setupshim: the yes/no questions of a configuration tool, each on a
// cleared dialog screen.
#include "objects.h"

int xconf_yesno(const char *title, const char *prompt, HELP_FILE &help) {
    dialog_clear();
    return dialog_yesno(title, prompt, help);
}

bool xconf_quitwosave() {
    return xconf_yesno(misc[14], misc[15], help_nil) == MENU_YES;
}

bool xconf_areyousure(const char *prompt) {
    return xconf_yesno(misc[20], prompt, help_nil) == MENU_YES;
}

bool xconf_delok() {
    return xconf_areyousure(misc[21]);
}
