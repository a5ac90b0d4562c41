// The widget-server message record, the widget and creation records, and the
// command numbers of every widget module. Shared by the modules and by any
// widget server that loads them; holds no Qt types so a transport can use it.
#ifndef TEVOPROTOCOL_H
#define TEVOPROTOCOL_H

#include <cstddef>
#include <cstdint>

class QObject;
class PObject;
class TevoController;

// One message. The first five words are 32 bits each, in this order; a
// server that frames records on a connection relies on it.
struct TevoMessage {
    uint32_t header;   // the server's transport word: modules send 0
    int32_t command;   // >0 request, -request reply, events their own number
    int32_t windowId;  // addressed widget; replies copy the request's
    int32_t intArg;
    int32_t textSize;  // bytes at cArg without any NUL; 0 when cArg is null
    char *cArg;
};
static_assert(offsetof(TevoMessage, command) == 4 && offsetof(TevoMessage, windowId) == 8 &&
                  offsetof(TevoMessage, intArg) == 12 && offsetof(TevoMessage, textSize) == 16,
              "TevoMessage words must keep their order");

// One remote widget: the client connection and its window id.
struct widgetId {
    int32_t fd;
    int32_t windowId;
};

// What the server hands to a module's createWidget.
struct WidgetCreateArgs {
    TevoController *controller;
    widgetId *id;
    PObject *parent;         // parent P-object, or null
    void *unused;            // a word no module reads
    QObject *fetchedObject;  // an existing object the module may adopt, or null
};

// Every module exports this entry under its plain C name.
extern "C" {
typedef PObject *(*CreateWidgetFunction)(WidgetCreateArgs *args);
}
#define TEVO_CREATE_WIDGET_SYMBOL "createWidget"

enum TevoCommand : int32_t {
    WS_WIDGET_SHOW = 1002,  // the server's generic "show"; the file dialog runs itself

    WS_FRAME_SET_STYLE = 1100,
    WS_FRAME_SET_LINE_WIDTH = 1105,

    WS_LINEEDIT_SET_MAX_LENGTH = 1200,
    WS_LINEEDIT_SET_ECHO_MODE = 1205,
    WS_LINEEDIT_SET_TEXT = 1210,
    WS_LINEEDIT_GET_TEXT = 1215,  // also, negated, the text-changed event
    WS_LINEEDIT_RETURN_PRESSED = -1220,

    WS_PROGRESS_SET_RANGE = 1400,
    WS_PROGRESS_SET_FIRST_TEXT = 1410,
    WS_PROGRESS_SET_SECOND_TEXT = 1415,
    WS_PROGRESS_SET_VALUE = 1420,
    WS_PROGRESS_CANCELLED = -1425,

    WS_LISTBOX_INSERT = 1600,
    WS_LISTBOX_INSERT_SORTED = 1605,
    WS_LISTBOX_INSERT_PIXMAP = 1610,
    WS_LISTBOX_SET_CURRENT = 1615,
    WS_LISTBOX_REMOVE = 1620,
    WS_LISTBOX_GET_TEXT = 1625,
    WS_LISTBOX_CLEAR = 1630,
    WS_LISTBOX_SET_SCROLLBAR = 1635,
    WS_LISTBOX_SET_AUTO_SCROLLBAR = 1636,
    WS_LISTBOX_ITEM_EVENT = -1690,

    WS_POPUP_ACTIVATED = -1805,
    WS_POPUP_AT_CURSOR = 1810,

    WS_NICKLIST_IS_TOP = 1900,
    WS_NICKLIST_SET_VOICE = 1905,
    WS_NICKLIST_SET_OP = 1910,
    WS_NICKLIST_FIND = 1915,

    WS_TABDIALOG_ADD_TAB = 2001,

    WS_CHATLIST_FLAG_CALL = 2100,

    WS_FILEDIALOG_SET_DIR = 2200,
    WS_FILEDIALOG_SET_FILTER = 2201,
    WS_FILEDIALOG_SET_SELECTION = 2202,
    WS_FILEDIALOG_SELECTED = -2203,

    WS_OBJFINDER_LIST_ALL = 2300,
    WS_OBJFINDER_NEW_OBJECT = 2301,  // an event with a positive number
};

// One row of the command table: a request with the number of its answer, or
// an event a module sends on its own.
struct TevoCommandRow {
    int32_t number;
    const char *moduleClasses;
    const char *name;  // "" where the command has no name of its own
    bool isEvent;
    int32_t answer;    // requests: the reply's command number; events: 0
    const char *answerText;
};

// Every module's commands, by number. Replies negate the request except the
// progress dialog's two text commands, and the file dialog's 1002 answers
// with its own selection event.
inline constexpr TevoCommandRow tevoCommandTable[] = {
    {1002, "PKFileDialog", "WS_WIDGET_SHOW", false, -2203, "WS_FILEDIALOG_SELECTED to the dialog's own connection"},
    {1100, "PFrame", "WS_FRAME_SET_STYLE", false, -1100, "intArg frame style"},
    {1105, "PFrame", "WS_FRAME_SET_LINE_WIDTH", false, -1105, "intArg line width"},
    {1200, "PLineEdit", "WS_LINEEDIT_SET_MAX_LENGTH", false, -1200, "intArg maximum length"},
    {1205, "PLineEdit", "WS_LINEEDIT_SET_ECHO_MODE", false, -1205, "intArg echo mode"},
    {1210, "PLineEdit", "WS_LINEEDIT_SET_TEXT", false, -1210, "text"},
    {1215, "PLineEdit", "WS_LINEEDIT_GET_TEXT", false, -1215, "text"},
    {-1215, "PLineEdit", "", true, 0, "text changed, text"},
    {-1220, "PLineEdit", "WS_LINEEDIT_RETURN_PRESSED", true, 0, ""},
    {1400, "PProgress", "WS_PROGRESS_SET_RANGE", false, -1400, ""},
    {1410, "PProgress", "WS_PROGRESS_SET_FIRST_TEXT", false, 1410, ""},
    {1415, "PProgress", "WS_PROGRESS_SET_SECOND_TEXT", false, 1415, ""},
    {1420, "PProgress", "WS_PROGRESS_SET_VALUE", false, -1420, ""},
    {-1425, "PProgress", "WS_PROGRESS_CANCELLED", true, 0, ""},
    {1600, "PListBox PKRavikListBox", "WS_LISTBOX_INSERT", false, -1600, "intArg item count"},
    {1605, "PListBox PAListBox", "WS_LISTBOX_INSERT_SORTED", false, -1605, "intArg item count"},
    {1610, "PListBox", "WS_LISTBOX_INSERT_PIXMAP", false, -1610, "intArg item count"},
    {1615, "PListBox", "WS_LISTBOX_SET_CURRENT", false, -1615, "intArg current item"},
    {1620, "PListBox PKRavikListBox", "WS_LISTBOX_REMOVE", false, -1620, "intArg 0"},
    {1625, "PListBox", "WS_LISTBOX_GET_TEXT", false, -1625, "intArg 1 and text, or 0"},
    {1630, "PListBox", "WS_LISTBOX_CLEAR", false, -1630, ""},
    {1635, "PListBox", "WS_LISTBOX_SET_SCROLLBAR", false, -1635, ""},
    {1636, "PListBox", "WS_LISTBOX_SET_AUTO_SCROLLBAR", false, -1636, ""},
    {-1690, "PListBox", "WS_LISTBOX_ITEM_EVENT", true, 0, "intArg index, text"},
    {-1805, "PPopupMenu", "WS_POPUP_ACTIVATED", true, 0, "intArg item id"},
    {1810, "PPopupMenu", "WS_POPUP_AT_CURSOR", false, -1810, "intArg 1"},
    {1900, "PAListBox", "WS_NICKLIST_IS_TOP", false, -1900, "intArg flag"},
    {1905, "PAListBox", "WS_NICKLIST_SET_VOICE", false, -1905, "intArg 0"},
    {1910, "PAListBox", "WS_NICKLIST_SET_OP", false, -1910, "intArg 0"},
    {1915, "PAListBox", "WS_NICKLIST_FIND", false, -1915, "intArg index"},
    {2001, "PTabDialog", "WS_TABDIALOG_ADD_TAB", false, -2001, "intArg 0 (1 on a bad label)"},
    {2100, "PKRavikListBox", "WS_CHATLIST_FLAG_CALL", false, -2100, "intArg result"},
    {2200, "PKFileDialog", "WS_FILEDIALOG_SET_DIR", false, -2200, "text directory"},
    {2201, "PKFileDialog", "WS_FILEDIALOG_SET_FILTER", false, -2201, ""},
    {2202, "PKFileDialog", "WS_FILEDIALOG_SET_SELECTION", false, -2202, "text selected file"},
    {2300, "PObjFinder", "WS_OBJFINDER_LIST_ALL", false, -2300, "text object names"},
    {2301, "PObjFinder", "WS_OBJFINDER_NEW_OBJECT", true, 0, "text"},
};

// The row of a request or event number, or null.
inline const TevoCommandRow *tevoFindCommand(int32_t number) {
    for (const TevoCommandRow &row : tevoCommandTable)
        if (row.number == number)
            return &row;
    return nullptr;
}

#endif
