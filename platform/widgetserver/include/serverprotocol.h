// Command numbers of the widget server's own generic handling (PWidget,
// PButton, PMenuData). Modules pass every number they do not know down to
// these handlers; the numbers are this server's choice.
#ifndef SERVERPROTOCOL_H
#define SERVERPROTOCOL_H

#include "tevoprotocol.h"

enum ServerCommand : int32_t {
    // WS_WIDGET_SHOW (1002) is shared with the modules: show, reply intArg visible.
    WS_WIDGET_HIDE = 1003,         // reply intArg visible
    WS_WIDGET_SET_ENABLED = 1004,  // intArg flag; reply intArg enabled
    WS_BUTTON_SET_TEXT = 1050,     // cArg UTF-8 label; reply the label now
    WS_BUTTON_CLICKED = -1060,     // event: the button was clicked
    WS_MENU_INSERT_ITEM = 1800,    // cArg label, intArg id (<0: next free); reply intArg id
    WS_MENU_REMOVE_ITEM = 1801,    // intArg id; reply intArg 1 removed, 0 unknown
    WS_MENU_CLEAR = 1802,          // reply intArg 0
};

#endif
