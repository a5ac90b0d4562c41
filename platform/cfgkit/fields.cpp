// The stand-in's form fields: the field base and the in-place string field.
#include "cfgkit.h"

#include <algorithm>

// Draws and edits a one-line string field and holds the display attributes it is drawn with. dokey
// applies a key to text_ or cursor_ and then calls drawtxt, which slides shown_from_ until the
// cursor is inside the box.
chtype attributes[CFGKIT_ATTRIBUTE_COUNT] = {
    A_NORMAL,   // screen
    A_NORMAL,   // dialog
    A_BOLD,     // title
    A_NORMAL,   // border
    A_UNDERLINE,                 // field
    A_UNDERLINE | A_REVERSE,     // field with the focus
    A_NORMAL,   // button
    A_REVERSE,  // button with the focus
    A_NORMAL,   // item
    A_REVERSE,  // item with the focus
    A_NORMAL,   // prompt
    A_BOLD,     // help mark
};

FIELD::FIELD(const char *prompt) : prompt_(prompt ? prompt : "") {}

FIELD::~FIELD() = default;

int FIELD::post_list(WINDOW *) {
    return -1;
}

// A width of zero or less becomes 1, so drawtxt has at least one column. The cursor starts after
// the last character, so typing appends.
FIELD_STRING_BASE::FIELD_STRING_BASE(const char *prompt, std::string &text, int width)
    : FIELD(prompt), text_(text), width_(width > 0 ? width : 1), cursor_(text.size()) {
    box.width = width_;
}

void FIELD_STRING_BASE::drawtxt(WINDOW *dialog) {
    // The part around the cursor that fits the box.
    size_t room = static_cast<size_t>(box.width > 0 ? box.width : width_);
    if (cursor_ < shown_from_)
        shown_from_ = cursor_;
    // With room 10 and the cursor at 10, shown_from_ becomes 1 and the cursor sits in the last
    // column.
    if (cursor_ >= shown_from_ + room)
        shown_from_ = cursor_ - room + 1;
    std::string shown = text_.substr(std::min(shown_from_, text_.size()), room);
    // The blanks overwrite what a longer text left on the screen.
    shown.resize(room, ' ');
    wattrset(dialog, attributes[CFGKIT_ATTR_FIELD]);
    mvwaddnstr(dialog, box.y, box.x, shown.c_str(), static_cast<int>(room));
    wattrset(dialog, A_NORMAL);
}

int FIELD_STRING_BASE::dokey(WINDOW *dialog, int key, FIELD_MSG &msg) {
    msg.key = key;
    if (key == KEY_LEFT && cursor_ > 0) {
        cursor_--;
    } else if (key == KEY_RIGHT && cursor_ < text_.size()) {
        cursor_++;
    } else if (key == KEY_HOME) {
        cursor_ = 0;
    } else if (key == KEY_END) {
        cursor_ = text_.size();
    } else if (is_readonly()) {
        // Cursor keys are handled above this test, so a read-only field can still be scrolled.
        return -1;
    } else if ((key == KEY_BACKSPACE || key == 127 || key == 8) && cursor_ > 0) {
        text_.erase(--cursor_, 1);
        msg.changed = true;
    } else if (key == KEY_DC && cursor_ < text_.size()) {
        text_.erase(cursor_, 1);
        // Curses key codes lie above 255 and so are not inserted as text.
        msg.changed = true;
    } else if (key >= ' ' && key < 256 && key != 127) {
        text_.insert(cursor_++, 1, static_cast<char>(key));
        msg.changed = true;
    } else {
        return -1;
    }
    drawtxt(dialog);
    return 0;
}

FIELD_SSTRING::FIELD_SSTRING(const char *prompt, std::string &text, int width)
    : FIELD_STRING_BASE(prompt, text, width) {}
