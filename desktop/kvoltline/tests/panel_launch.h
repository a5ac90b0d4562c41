// The control panel's application made in the test's own process, as the
// program makes it from its command line.
#ifndef QN_KVOLTLINE_TESTS_PANEL_LAUNCH_H
#define QN_KVOLTLINE_TESTS_PANEL_LAUNCH_H

#include "kinputapplication.h"

#include <memory>
#include <string>
#include <vector>

class PanelLaunch {
protected:
    // The application with these arguments after the program's name; the
    // words outlive it, as a process's arguments do.
    KInputApplication &open(const std::vector<std::string> &args) {
        words = {"kvoltline"};
        words.insert(words.end(), args.begin(), args.end());
        argv.clear();
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        argc = static_cast<int>(words.size());
        app = std::make_unique<KInputApplication>(argc, argv.data(), "kvoltline");
        return *app;
    }

    std::vector<std::string> words;
    std::vector<char *> argv;
    int argc = 0;
    std::unique_ptr<KInputApplication> app;
};

#endif
