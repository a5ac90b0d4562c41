// cfgkit-try: shows the cfgkit objects' dialogs on this terminal, the way a
// configuration tool would, and prints what they answered once the
// terminal is given back (or writes it to the file after --answer).
//
//   cfgkit-try [--answer FILE] COMMAND...
//
//   cfgkit-try checklist HEIGHT TAG TEXT STATUS...   result of dialog_checklist_p
//   cfgkit-try yesno TITLE PROMPT                     answer of xconf_yesno
//   cfgkit-try quitwosave | delok | areyousure PROMPT "yes" or "no"
#include "objects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fputs("usage: cfgkit-try checklist HEIGHT [TAG TEXT STATUS]... | yesno TITLE PROMPT |\n"
               "       quitwosave | delok | areyousure PROMPT\n",
               stderr);
    return 2;
}

FILE *answers = stdout;

int answered(const std::string &answer) {
    dialog_end();
    std::fprintf(answers, "%s\n", answer.c_str());
    return std::fflush(answers) == 0 ? 0 : 1;
}

int answered(bool yes) {
    return answered(std::string(yes ? "yes" : "no"));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--answer") == 0) {
        answers = std::fopen(argv[2], "w");
        if (!answers) {
            std::perror(argv[2]);
            return 1;
        }
        argv += 2;
        argc -= 2;
    }
    if (argc < 2)
        return usage();
    std::string what = argv[1];
    if (what == "checklist" && argc >= 3 && (argc - 3) % 3 == 0) {
        std::vector<const char *> items(argv + 3, argv + argc);
        int result = dialog_checklist_p("Services", "Pick the services to start", help_nil, std::atoi(argv[2]),
                                        (argc - 3) / 3, items.data());
        return answered("result " + std::to_string(result));
    }
    if (what == "yesno" && argc == 4) {
        return answered("answer " + std::to_string(xconf_yesno(argv[2], argv[3], help_nil)));
    }
    if (what == "quitwosave" && argc == 2)
        return answered(xconf_quitwosave());
    if (what == "delok" && argc == 2)
        return answered(xconf_delok());
    if (what == "areyousure" && argc == 3)
        return answered(xconf_areyousure(argv[2]));
    return usage();
}
