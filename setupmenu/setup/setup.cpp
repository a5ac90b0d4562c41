// setup: the text-mode menu from which the administrator starts the system's
// configuration tools. It lists the tools that are installed, runs the chosen
// one through the shell while its own screen is suspended, and comes back to
// the list until the user quits.
#include <libintl.h>
#include <newt.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

int main() {
    setlocale(LC_ALL, "");
    bindtextdomain("setup", "/usr/share/locale");
    textdomain("setup");

    newtComponent list = newtListbox(2, 1, 7, NEWT_FLAG_RETURNEXIT);
    // Each entry carries its row. (Its index alone would not do: the first
    // row's index reads as "no entry" when the choice is taken.)
    for (const SetupTool &tool : setup_tools)
        if (installed(tool.program))
            newtListboxAppendEntry(list, _(tool.label), &tool);

    newtInit();
    newtCls();
    newtPushHelpLine(_("    <Tab>/<Alt-Tab> between elements  |    Use <Enter> to edit a selection"));
    char title[256];
    std::snprintf(title, sizeof title, _("Text Mode Setup Utility %-30s(C) 1999 Quenrith Project"), VERSION);
    newtDrawRootText(0, 0, firstChars(title, ROOT_TEXT_CHARS).c_str());

    newtComponent run, quit;
    newtGrid buttons = newtButtonBar(_("Run Tool"), &run, _("Quit"), &quit, NULL);
    newtGrid grid = newtCreateGrid(1, 2);
    newtGridSetField(grid, 0, 0, NEWT_GRID_COMPONENT, list, 1, 0, 1, 0, NEWT_ANCHOR_TOP, 0);
    newtGridSetField(grid, 0, 1, NEWT_GRID_SUBGRID, buttons, 0, 1, 0, 0, NEWT_ANCHOR_TOP, 0);
    newtGridWrappedWindow(grid, _("Pick a Tool"));
    newtGridFree(grid, 1);

    newtComponent form = newtForm(NULL, NULL, 0);
    newtFormAddComponents(form, list, run, quit, NULL);

    int status = 0;
    for (;;) {
        struct newtExitStruct ending;
        newtFormRun(form, &ending);
        // A terminal that is gone (hung up while hang-ups are ignored) ends
        // every run of the form at once: running the tool again and again
        // would only spin.
        if (ending.reason == newtExitStruct::NEWT_EXIT_ERROR) {
            status = 1;
            break;
        }
        if (ending.reason != newtExitStruct::NEWT_EXIT_COMPONENT)
            continue;
        if (ending.u.co == quit)
            break;
        // Only "Run Tool" and Enter in the list run a tool.
        if (ending.u.co != run && ending.u.co != list)
            continue;
        auto *chosen = static_cast<const SetupTool *>(newtListboxGetCurrent(list));
        if (!chosen)
            continue;
        newtSuspend();
        // The tool's own status does not matter: the menu comes back.
        if (std::system(chosen->program) == -1)
            std::perror("setup");
        newtResume();
    }

    newtPopWindow();
    newtFormDestroy(form);
    newtFinished();
    if (status != 0)
        std::fprintf(stderr, "setup: %s\n", _("the terminal cannot be read any more"));
    return status;
}
