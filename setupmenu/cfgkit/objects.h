// The cfgkit objects that build on the base library: the button image
// (cfgkit-knobimage), the checklist front end (cfgkit-ticklist), the string
// field with a help mark (cfgkit-hintfield), the guarded opening of
// configuration files (cfgkit-streamgate) and the yes/no questions
// (cfgkit-setupshim).
#pragma once

#include "cfgkit.h"

#include <cstdio>
#include <string>

// cfgkit-knobimage: a 100 x 30 button image with the text, as GIF.
void button_text2gif(const char *text, FILE *stream);

// cfgkit-ticklist: items are (tag, text, status) triples; an item whose
// status reads "on" starts checked. On acceptance the checked tags are
// written to standard error. The dialog's result.
int dialog_checklist_p(const char *title, const char *prompt, HELP_FILE &help, int height, int item_no,
                       const char *items[]);

// cfgkit-hintfield: a string field of width 30 with a help mark in its last
// column; Ctrl-X posts its list.
class FIELD_STRING_HELP : public FIELD_SSTRING {
public:
    FIELD_STRING_HELP(const char *prompt, std::string &text);
    void drawtxt(WINDOW *dialog) override;
    int dokey(WINDOW *dialog, int key, FIELD_MSG &msg) override;
};

// cfgkit-streamgate: opens a configuration file, asking first for the
// privilege when the mode can write, unless asking is bypassed.
bool xconf_fopencfg_bypass(bool bypass);
FILE *xconf_fopencfg(PRIVILEGE *priv, const char *path, const char *mode);

// cfgkit-setupshim: yes/no questions on a cleared dialog screen.
int xconf_yesno(const char *title, const char *prompt, HELP_FILE &help);
bool xconf_quitwosave();
bool xconf_areyousure(const char *prompt);
bool xconf_delok();
