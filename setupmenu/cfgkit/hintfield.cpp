// cfgkit-hintfield: a string field that marks, with a down arrow in its last
// column, that it has a list of choices, and posts that list on Ctrl-X.
#include "objects.h"

namespace {

constexpr int FIELD_WIDTH = 30;
constexpr int KEY_POST_LIST = 24;  // Ctrl-X

}  // namespace

FIELD_STRING_HELP::FIELD_STRING_HELP(const char *prompt, std::string &text)
    : FIELD_SSTRING(prompt, text, FIELD_WIDTH) {}

void FIELD_STRING_HELP::drawtxt(WINDOW *dialog) {
    FIELD_SSTRING::drawtxt(dialog);
    if (is_readonly())
        return;
    wattrset(dialog, attributes[CFGKIT_ATTR_HELP_MARK]);
    mvwaddch(dialog, box.y, box.x + box.width - 1, ACS_DARROW);
    wattrset(dialog, A_NORMAL);
}

int FIELD_STRING_HELP::dokey(WINDOW *dialog, int key, FIELD_MSG &msg) {
    if (key != KEY_POST_LIST)
        return FIELD_SSTRING::dokey(dialog, key, msg);
    if (is_readonly())
        return 0;
    return post_list(dialog);
}
