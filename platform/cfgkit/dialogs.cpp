// The stand-in's dialogs over ncurses: a checklist, the yes/no question and
// the clear screen, each in a centred box with a title, drawn on the
// terminal the program runs on. Curses is started by the first dialog and
// ended at exit.
#include "cfgkit.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// Null arguments become empty strings, since a std::string cannot be built from null; help_nil
// relies on this.
HELP_FILE::HELP_FILE(const char *subdir, const char *name) : subdir_(subdir ? subdir : ""), name_(name ? name : "") {}

HELP_FILE help_nil(nullptr, nullptr);

namespace {

constexpr int KEY_ESCAPE = 27;
// True from dialogStart until dialog_end; both return early on it, so repeated calls do nothing.
bool curses_on = false;

void dialogStart() {
    if (curses_on)
        return;
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    // Curses waits after an Escape byte to tell the key from the start of a longer sequence; 25 ms
    // keeps a lone Escape quick.
    set_escdelay(25);
    curses_on = true;
    // Kept apart from curses_on, because a dialog shown after dialog_end starts curses again but
    // must not register the exit handler twice.
    static bool registered = false;
    if (!registered) {
        std::atexit(dialog_end);
        registered = true;
    }
}

std::vector<std::string> lines(const char *text) {
    // Starting with one empty line means null or empty text still takes a row; "a\nb" gives two
    // lines.
    std::vector<std::string> out(1);
    for (const char *p = text ? text : ""; *p; p++) {
        if (*p == '\n')
            out.emplace_back();
        else
            out.back() += *p;
    }
    return out;
}

// A centred box window with a border and its title on the top border.
WINDOW *openBox(const char *title, int height, int width) {
    // Clamping to the terminal keeps the centred origin from going negative. On 80 columns a width
    // of 30 starts at column 25.
    height = std::min(height, LINES);
    width = std::min(width, COLS);
    WINDOW *w = newwin(height, width, (LINES - height) / 2, (COLS - width) / 2);
    // Keypad mode belongs to each window, so the setting on stdscr does not cover this one.
    // Without it an arrow key would arrive as raw bytes beginning with 27, which the dialogs take
    // for Escape.
    keypad(w, TRUE);
    wattrset(w, attributes[CFGKIT_ATTR_BORDER]);
    box(w, 0, 0);
    if (title && *title) {
        std::string t = " " + std::string(title) + " ";
        wattrset(w, attributes[CFGKIT_ATTR_TITLE]);
        mvwaddnstr(w, 0, std::max(1, (width - static_cast<int>(t.size())) / 2), t.c_str(), width - 2);
    }
    // Left switched on for drawPrompt, which sets no attribute itself.
    wattrset(w, attributes[CFGKIT_ATTR_PROMPT]);
    return w;
}

void drawPrompt(WINDOW *w, const std::vector<std::string> &prompt, int width) {
    for (size_t i = 0; i < prompt.size(); i++)
        mvwaddnstr(w, 1 + static_cast<int>(i), 2, prompt[i].c_str(), width - 4);
}

void drawButtons(WINDOW *w, int row, int width, const char *const labels[2], int focus) {
    // With width 30 the buttons start at columns 4 and 17.
    int x = width / 2 - 11;
    for (int i = 0; i < 2; i++) {
        wattrset(w, attributes[focus == i ? CFGKIT_ATTR_BUTTON_FOCUS : CFGKIT_ATTR_BUTTON]);
        mvwprintw(w, row, std::max(1, x + 13 * i), "< %s >", labels[i]);
    }
    wattrset(w, A_NORMAL);
}

int widest(const std::vector<std::string> &texts, int at_least) {
    int w = at_least;
    for (const std::string &t : texts)
        w = std::max(w, static_cast<int>(t.size()));
    return w;
}

void closeBox(WINDOW *w) {
    delwin(w);
    // delwin leaves the box's image on the terminal. Marking all of stdscr as changed makes
    // refresh paint over it, as curses would otherwise see nothing to redraw there.
    touchwin(stdscr);
    refresh();
}

}  // namespace

void dialog_end() {
    if (!curses_on)
        return;
    endwin();
    curses_on = false;
}

void dialog_clear() {
    dialogStart();
    wattrset(stdscr, attributes[CFGKIT_ATTR_SCREEN]);
    erase();
    refresh();
}

int dialog_yesno(const char *title, const char *prompt, HELP_FILE &) {
    dialogStart();
    std::vector<std::string> text = lines(prompt);
    // The title counts with 4 extra cells and the 6 added last leave room for borders and margins:
    // a 40-character prompt line gives a width of 46.
    int width = widest(text, static_cast<int>(std::string(title ? title : "").size()) + 4) + 6;
    width = std::max(width, 30);
    // One prompt line gives height 6: the prompt on row 1, the buttons on row 4 and the borders on
    // rows 0 and 5.
    int height = static_cast<int>(text.size()) + 5;
    WINDOW *w = openBox(title, height, width);
    drawPrompt(w, text, width);
    const char *const labels[2] = {"Yes", "No"};
    // Yes has the focus at first, so Enter or space pressed straight away answers MENU_YES.
    int focus = 0;
    for (;;) {
        drawButtons(w, height - 2, width, labels, focus);
        wrefresh(w);
        int key = wgetch(w);
        // Zero means no answer yet, which works because the MENU_ values are non-zero; a focus
        // change or an unknown key just goes round to redraw.
        int answer = 0;
        if (key == 'y' || key == 'Y')
            answer = MENU_YES;
        else if (key == 'n' || key == 'N')
            answer = MENU_NO;
        else if (key == KEY_ESCAPE)
            answer = MENU_ESCAPE;
        else if (key == '\n' || key == '\r' || key == KEY_ENTER || key == ' ')
            answer = focus == 0 ? MENU_YES : MENU_NO;
        else if (key == '\t' || key == KEY_LEFT || key == KEY_RIGHT)
            focus = 1 - focus;
        else if (key == ERR)
            answer = MENU_ESCAPE;  // the terminal went away
        if (answer) {
            closeBox(w);
            return answer;
        }
    }
}

int dialog_checklist(const char *title, const char *prompt, HELP_FILE &, int height, int item_no,
                     const char *items[], char *status) {
    dialogStart();
    item_no = std::max(item_no, 0);
    std::vector<std::string> text = lines(prompt);
    std::vector<std::string> rows;
    // Items come in threes, so item i has its tag at 3 * i and its text at 3 * i + 1. The third
    // text is not used; the check marks come from the status array.
    for (int i = 0; i < item_no; i++)
        rows.push_back(std::string(items[3 * i] ? items[3 * i] : "") + "  " + (items[3 * i + 1] ? items[3 * i + 1] : ""));
    // With 12 items a height of 5 shows 5 rows and a height of 0 shows all 12; an empty list still
    // gets one blank row.
    int shown = std::max(1, std::min(height > 0 ? height : item_no, item_no));
    // The 4 added to the rows is the room for the "[X] " mark.
    int width = std::max(widest(text, 0), widest(rows, 0) + 4) + 6;
    width = std::max(width, 32);
    int boxHeight = static_cast<int>(text.size()) + shown + 5;
    WINDOW *w = openBox(title, boxHeight, width);
    drawPrompt(w, text, width);
    const char *const labels[2] = {" OK ", "Cancel"};
    int current = 0, top = 0, focus = -1;  // focus -1: the list
    // One prompt line and 5 shown items make a box of height 11, with items on rows 3 to 7 and
    // buttons on row 9.
    int firstRow = static_cast<int>(text.size()) + 2;
    for (;;) {
        for (int r = 0; r < shown; r++) {
            int i = top + r;
            wattrset(w, attributes[i == current && focus < 0 ? CFGKIT_ATTR_ITEM_FOCUS : CFGKIT_ATTR_ITEM]);
            std::string row;
            if (i < item_no)
                row = std::string(status[i] ? "[X] " : "[ ] ") + rows[static_cast<size_t>(i)];
            // Padding to the full width wipes what an earlier, longer row left behind when the
            // list scrolls, and makes the focus bar span the box.
            row.resize(static_cast<size_t>(width - 4), ' ');
            mvwaddnstr(w, firstRow + r, 2, row.c_str(), width - 4);
        }
        // OK is highlighted while the list has the focus, since Enter accepts from there too.
        drawButtons(w, boxHeight - 2, width, labels, focus < 0 ? 0 : focus);
        wrefresh(w);
        int key = wgetch(w);
        if (key == KEY_UP && current > 0) {
            current--;
        } else if (key == KEY_DOWN && current + 1 < item_no) {
            current++;
        } else if (key == ' ' && focus < 0 && item_no > 0) {
            status[current] = !status[current];
        } else if (key == '\t') {
            // Tab goes from the list to OK, then Cancel, then back to the list.
            focus = focus == -1 ? 0 : focus == 0 ? 1 : -1;
        } else if (key == '\n' || key == '\r' || key == KEY_ENTER) {
            closeBox(w);
            return focus == 1 ? MENU_ESCAPE : 0;
        } else if (key == KEY_ESCAPE || key == ERR) {
            closeBox(w);
            return MENU_ESCAPE;
        }
        // Scrolls just enough to keep the current item visible. With 5 rows shown and top 0,
        // moving to item 5 makes top 1; moving back up to item 0 brings top to 0 again.
        top = std::min(std::max(top, current - shown + 1), current);
    }
}
