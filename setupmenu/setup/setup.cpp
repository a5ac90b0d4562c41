// setup: the text-mode menu from which the administrator starts the system's
// configuration tools. It lists the tools that are installed, runs the chosen
// one through the shell while its own screen is suspended, and comes back to
// the list until the user quits.
#include <libintl.h>
#include <newt.h>
#include <slang.h>

#include "standard_descriptors.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#define _(text) gettext(text)
#define N_(text) text

namespace {

struct SetupTool {
    const char *label;  // translated when shown; the blanks are part of it
    const char *program;
};

const SetupTool setup_tools[] = {
    {N_(" Authentication configuration "), "/usr/sbin/logintune"},
    {N_(" Keyboard configuration "), "/usr/sbin/keytune"},
    {N_(" Mouse configuration "), "/usr/sbin/pointtune"},
    {N_(" System services "), "/usr/sbin/servtune"},
    {N_(" Sound card configuration "), "/usr/sbin/audiotune"},
    {N_(" Timezone configuration "), "/usr/sbin/zonetune"},
    {N_(" X configuration "), "/usr/X11R6/bin/displaytune"},
};

const char VERSION[] = "1.2";
constexpr size_t ROOT_TEXT_CHARS = 79;

// The first `chars` characters of a UTF-8 text, never a part of one.
std::string firstChars(const std::string &text, size_t chars) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && n++ == chars)
            return text.substr(0, i);
    }
    return text;
}

// A tool is a regular file (or a link to one) that can be executed: a
// directory at its path passes a plain access test (it is searchable) but
// the shell cannot run it.
bool installed(const char *program) {
    struct stat st;
    return stat(program, &st) == 0 && S_ISREG(st.st_mode) && access(program, X_OK) == 0;
}

// Columns a text takes on the screen.
int displayWidth(const char *text) {
    std::vector<wchar_t> wide(std::strlen(text) + 1);
    size_t n = std::mbstowcs(wide.data(), text, wide.size());
    if (n == static_cast<size_t>(-1))
        return static_cast<int>(std::strlen(text));
    int width = wcswidth(wide.data(), n);
    return width < 0 ? static_cast<int>(n) : width;
}

// A change of the terminal's size, and a screen that can no longer be
// written, reach the form as a readable pipe, so that newtFormRun, which
// takes the signal without a word, ends on it; a signal that comes while no
// form runs (a tool is running) waits there.
int wakePipe[2] = {-1, -1};
struct sigaction newtResizeHandler;
// The screen went down a pipe whose reader has gone (`setup | head -1`):
// killed there by SIGPIPE, setup would leave the terminal raw.
volatile sig_atomic_t screenLost = 0;

void wake() {
    char byte = 0;
    if (write(wakePipe[1], &byte, 1) < 0) {
        // Full: the form ends on it already.
    }
}

void onResize(int signum) {
    int saved = errno;
    wake();
    if (!(newtResizeHandler.sa_flags & SA_SIGINFO) && newtResizeHandler.sa_handler != SIG_DFL &&
        newtResizeHandler.sa_handler != SIG_IGN)
        newtResizeHandler.sa_handler(signum);
    errno = saved;
}

void onScreenLost(int) {
    int saved = errno;
    screenLost = 1;
    wake();
    errno = saved;
}

// Before the screen is first drawn: from then on a lost screen must end the
// menu, not the process.
void watchTheScreen() {
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        wakePipe[0] = wakePipe[1] = -1;
        std::signal(SIGPIPE, SIG_IGN);
        return;
    }
    struct sigaction sa = {};
    sa.sa_handler = onScreenLost;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &sa, nullptr);
}

// After newtInit, whose own handler is kept and called.
void watchResizes() {
    if (wakePipe[0] < 0)
        return;
    struct sigaction sa = {};
    sa.sa_handler = onResize;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, &newtResizeHandler);
}

void drainWakes() {
    char bytes[64];
    while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

// What the screen shows: the menu's window, or, on a terminal that cannot
// hold it, a message saying so.
struct MenuScreen {
    newtComponent form = nullptr;
    newtComponent list = nullptr, run = nullptr, quit = nullptr;
    bool window = false;
    // The entry and the component (0 list, 1 "Run Tool", 2 "Quit") chosen,
    // kept while the menu cannot be shown.
    const SetupTool *chosen = nullptr;
    int focus = 0;
};

// The screen's blank lines around the window: the root text above, the help
// line below and the window's shadow; its blank columns: the shadow.
constexpr int MARGIN_ROWS = 5;
constexpr int MARGIN_COLS = 5;

void drawTooSmall(int cols, int rows, int needCols, int needRows) {
    char text[512];
    std::snprintf(text, sizeof text,
                  _("The terminal is too small for the menu (it needs %dx%d). Make it larger, or press q to quit."),
                  needCols, needRows);
    // Word by word, as many lines as the terminal has.
    std::string line, word;
    int row = 0;
    auto put = [&](const std::string &piece) {
        if (row < rows)
            newtDrawRootText(0, row++, firstChars(piece, static_cast<size_t>(std::max(cols, 1))).c_str());
    };
    for (const char *c = text;; c++) {
        if (*c && *c != ' ') {
            word += *c;
            continue;
        }
        if (!word.empty()) {
            std::string longer = line.empty() ? word : line + " " + word;
            if (!line.empty() && displayWidth(longer.c_str()) > cols) {
                put(line);
                longer = word;
            }
            line = longer;
            word.clear();
        }
        if (!*c)
            break;
    }
    put(line);
}

// Draws the menu to fit the terminal's present size, or the message when it
// is too small; `chosen` and `focus` are carried over from the last drawing.
MenuScreen drawMenu(const std::vector<const SetupTool *> &tools, const SetupTool *chosen, int focus) {
    MenuScreen menu;
    menu.chosen = chosen;
    menu.focus = focus;
    // newt follows a new size only in part (its drawing stays clipped to the
    // old one): the screen library is told in full.
    SLtt_get_screen_size();
    SLsmg_reinit_smg();
    int cols, rows;
    newtGetScreenSize(&cols, &rows);
    newtCls();

    menu.list = newtListbox(2, 1, 7, NEWT_FLAG_RETURNEXIT);
    // Each entry carries its row. (Its index alone would not do: the first
    // row's index reads as "no entry" when the choice is taken.)
    for (const SetupTool *tool : tools)
        newtListboxAppendEntry(menu.list, _(tool->label), tool);
    if (chosen)
        newtListboxSetCurrentByKey(menu.list, const_cast<SetupTool *>(chosen));
    newtGrid buttons = newtButtonBar(_("Run Tool"), &menu.run, _("Quit"), &menu.quit, NULL);
    newtGrid grid = newtCreateGrid(1, 2);
    newtGridSetField(grid, 0, 0, NEWT_GRID_COMPONENT, menu.list, 1, 0, 1, 0, NEWT_ANCHOR_TOP, 0);
    newtGridSetField(grid, 0, 1, NEWT_GRID_SUBGRID, buttons, 0, 1, 0, 0, NEWT_ANCHOR_TOP, 0);
    const char *title = _("Pick a Tool");
    int width, height;
    newtGridGetSize(grid, &width, &height);
    int needCols = std::max(width + 2, displayWidth(title) + 6) + MARGIN_COLS;
    int needRows = height + 2 + MARGIN_ROWS;

    menu.form = newtForm(NULL, NULL, 0);
    if (cols >= needCols && rows >= needRows) {
        newtPushHelpLine(_("    <Tab>/<Alt-Tab> between elements  |    Use <Enter> to edit a selection"));
        char rootText[256];
        std::snprintf(rootText, sizeof rootText, _("Text Mode Setup Utility %-30s(C) 1999 Quenrith Project"),
                      VERSION);
        newtDrawRootText(0, 0, firstChars(rootText, ROOT_TEXT_CHARS).c_str());
        newtGridWrappedWindow(grid, const_cast<char *>(title));
        newtGridFree(grid, 1);
        newtFormAddComponents(menu.form, menu.list, menu.run, menu.quit, NULL);
        const newtComponent order[] = {menu.list, menu.run, menu.quit};
        newtFormSetCurrent(menu.form, order[focus]);
        menu.window = true;
    } else {
        // Drawn into a window that does not fit, the menu would lie partly
        // off the screen and take keys blind.
        newtGridFree(grid, 1);
        for (newtComponent c : {menu.list, menu.run, menu.quit})
            newtComponentDestroy(c);
        menu.list = menu.run = menu.quit = nullptr;
        drawTooSmall(cols, rows, needCols, needRows);
        newtFormAddHotKey(menu.form, 'q');
        newtFormAddHotKey(menu.form, 'Q');
    }
    if (wakePipe[0] >= 0)
        newtFormWatchFd(menu.form, wakePipe[0], NEWT_FD_READ);
    newtRefresh();
    return menu;
}

void takeDownMenu(MenuScreen &menu) {
    if (menu.window) {
        newtPopWindow();
        newtPopHelpLine();
    }
    newtFormDestroy(menu.form);
    menu = MenuScreen();
}

// Drawn again for the terminal's new size, with the same entry and button
// chosen.
void redrawMenu(MenuScreen &menu, const std::vector<const SetupTool *> &tools) {
    const SetupTool *chosen = menu.chosen;
    int focus = menu.focus;
    if (menu.window) {
        chosen = static_cast<const SetupTool *>(newtListboxGetCurrent(menu.list));
        newtComponent current = newtFormGetCurrent(menu.form);
        focus = current == menu.run ? 1 : current == menu.quit ? 2 : 0;
    }
    takeDownMenu(menu);
    menu = drawMenu(tools, chosen, focus);
}

}  // namespace

int main() {
    bool noScreen = qn::keepStandardDescriptors(1) & (1 << STDOUT_FILENO);
    setlocale(LC_ALL, "");
    bindtextdomain("setup", "/usr/share/locale");
    textdomain("setup");
    // Without standard output the menu could only be worked blind.
    if (noScreen) {
        std::fprintf(stderr, "setup: %s\n", _("the screen cannot be written any more"));
        return 1;
    }

    std::vector<const SetupTool *> tools;
    for (const SetupTool &tool : setup_tools)
        if (installed(tool.program))
            tools.push_back(&tool);

    watchTheScreen();
    newtInit();
    watchResizes();
    MenuScreen menu = drawMenu(tools, nullptr, 0);

    const char *failure = nullptr;
    for (;;) {
        struct newtExitStruct ending;
        newtFormRun(menu.form, &ending);
        // A terminal that is gone (hung up while hang-ups are ignored) ends
        // every run of the form at once: running the tool again and again
        // would only spin.
        if (ending.reason == newtExitStruct::NEWT_EXIT_ERROR) {
            failure = _("the terminal cannot be read any more");
            break;
        }
        if (screenLost) {
            failure = _("the screen cannot be written any more");
            break;
        }
        if (ending.reason == newtExitStruct::NEWT_EXIT_FDREADY) {
            drainWakes();
            redrawMenu(menu, tools);
            continue;
        }
        if (!menu.window) {
            if (ending.reason == newtExitStruct::NEWT_EXIT_HOTKEY && (ending.u.key == 'q' || ending.u.key == 'Q'))
                break;
            continue;
        }
        if (ending.reason != newtExitStruct::NEWT_EXIT_COMPONENT)
            continue;
        if (ending.u.co == menu.quit)
            break;
        // Only "Run Tool" and Enter in the list run a tool.
        if (ending.u.co != menu.run && ending.u.co != menu.list)
            continue;
        auto *chosen = static_cast<const SetupTool *>(newtListboxGetCurrent(menu.list));
        if (!chosen)
            continue;
        newtSuspend();
        // The tool's own status does not matter: the menu comes back. A
        // change of size while it ran is waiting in the pipe.
        if (std::system(chosen->program) == -1)
            std::perror("setup");
        newtResume();
    }

    takeDownMenu(menu);
    newtFinished();
    if (!failure)
        return 0;
    std::fprintf(stderr, "setup: %s\n", failure);
    return 1;
}
