// The configuration tool's base library cfgkit, as far as the cfgkit objects
// call it: string form fields drawn with curses, the attribute table, the
// checklist, clear and yes/no dialogs over ncurses with their help files,
// the privilege check, the configuration-file opener and the message table
// "misc". The real library is outside the system; this is our stand-in,
// written from what the objects expect of it.
#pragma once

#include <curses.h>

#include <cstdio>
#include <string>

// The attribute table: the curses attributes the library draws with, by
// position. Position 11 marks a field's help.
enum {
    CFGKIT_ATTR_SCREEN = 0,
    CFGKIT_ATTR_DIALOG = 1,
    CFGKIT_ATTR_TITLE = 2,
    CFGKIT_ATTR_BORDER = 3,
    CFGKIT_ATTR_FIELD = 4,
    CFGKIT_ATTR_FIELD_FOCUS = 5,
    CFGKIT_ATTR_BUTTON = 6,
    CFGKIT_ATTR_BUTTON_FOCUS = 7,
    CFGKIT_ATTR_ITEM = 8,
    CFGKIT_ATTR_ITEM_FOCUS = 9,
    CFGKIT_ATTR_PROMPT = 10,
    CFGKIT_ATTR_HELP_MARK = 11,
    CFGKIT_ATTRIBUTE_COUNT
};
extern chtype attributes[CFGKIT_ATTRIBUTE_COUNT];

// A help text of the library's help tree, shown on request in a dialog.
class HELP_FILE {
public:
    HELP_FILE(const char *subdir, const char *name);
    // Empty for the empty help.
    const std::string &name() const { return name_; }

private:
    std::string subdir_;
    std::string name_;
};
// No help.
extern HELP_FILE help_nil;

// What a field's key handling hands back to its dialog.
struct FIELD_MSG {
    int key = 0;
    bool changed = false;
};

// One field of a form: a prompt, and a box the dialog gives it.
class FIELD {
public:
    explicit FIELD(const char *prompt);
    virtual ~FIELD();
    FIELD(const FIELD &) = delete;
    FIELD &operator=(const FIELD &) = delete;

    virtual void drawtxt(WINDOW *dialog) = 0;
    // 0 when the key was used, -1 when the dialog should have it.
    virtual int dokey(WINDOW *dialog, int key, FIELD_MSG &msg) = 0;
    // The list of choices a field offers for its value, posted below it
    // (Ctrl-X in a field with a help mark): the chosen value's number, or
    // -1 when the field has no list.
    virtual int post_list(WINDOW *dialog);

    bool is_readonly() const { return readonly_; }
    void set_readonly(bool readonly) { readonly_ = readonly; }
    const std::string &prompt() const { return prompt_; }

    // Where the dialog placed the field's value: row, column, width.
    struct Box {
        int y = 0, x = 0, width = 0;
    };
    void setbox(int y, int x, int width) { box = {y, x, width}; }

protected:
    Box box;

private:
    std::string prompt_;
    bool readonly_ = false;
};

// A field editing one line of text in place.
class FIELD_STRING_BASE : public FIELD {
public:
    FIELD_STRING_BASE(const char *prompt, std::string &text, int width);
    void drawtxt(WINDOW *dialog) override;
    int dokey(WINDOW *dialog, int key, FIELD_MSG &msg) override;
    int width() const { return width_; }
    const std::string &text() const { return text_; }

private:
    std::string &text_;
    int width_;
    size_t cursor_ = 0;
    size_t shown_from_ = 0;
};

// The string field of a given width.
class FIELD_SSTRING : public FIELD_STRING_BASE {
public:
    FIELD_SSTRING(const char *prompt, std::string &text, int width);
};

// Dialog answers.
enum {
    MENU_ESCAPE = 1,
    MENU_YES = 10,
    MENU_NO = 11,
};

// A checklist of `item_no` items, each three texts (tag, text, status), at
// most `height` shown at once; `status` holds one flag an item (non-zero:
// checked) and is updated. 0 when accepted, MENU_ESCAPE when cancelled.
int dialog_checklist(const char *title, const char *prompt, HELP_FILE &help, int height, int item_no,
                     const char *items[], char *status);
// Clears the dialog screen.
void dialog_clear();
// MENU_YES, MENU_NO, or MENU_ESCAPE.
int dialog_yesno(const char *title, const char *prompt, HELP_FILE &help);
// Gives the terminal back (also run at exit once a dialog was shown).
void dialog_end();

// A right the tool asks for before an act that needs it.
class PRIVILEGE {
public:
    explicit PRIVILEGE(const char *name) : name_(name) {}
    const std::string &name() const { return name_; }

private:
    std::string name_;
};

// Whether the user holds `priv` for the act the format `ctl` and its
// arguments describe: non-zero when granted.
int perm_access(PRIVILEGE *priv, const char *ctl, ...) __attribute__((format(printf, 2, 3)));

// How perm_access answers: as the machine says (granted to the superuser,
// or as the environment variable QN_CFGKIT_PRIVILEGE says, "grant" or
// "deny"), or as a test set it.
enum class CfgkitPrivilege { Machine, Grant, Deny };
void cfgkit_steer_privilege(CfgkitPrivilege answer);
// The last question perm_access was asked ("" before any), and how many.
const std::string &cfgkit_privilege_question();
int cfgkit_privilege_asks();

// Opens a configuration file.
FILE *xconf_fopen(const char *path, const char *mode);

// The message table of the library's general texts, by position.
constexpr int CFGKIT_MISC_COUNT = 24;
extern const char **misc;
