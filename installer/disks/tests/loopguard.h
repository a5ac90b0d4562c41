// Loop devices attached inside a private root are the host's: a command that
// attaches one appends its name to /tmp/loops there, and the guard detaches
// whatever is left when the test ends, also after a failure or a time-out.
#pragma once

#include "testsupport.h"

#include <sstream>
#include <string>

namespace diskstest {

class LoopGuard {
public:
    explicit LoopGuard(const qntest::TempDir &state) : state_(state) {}
    ~LoopGuard() {
        if (!qntest::fileExists(state_ / "tmp/loops"))
            return;
        std::istringstream loops(qntest::readFile(state_ / "tmp/loops"));
        std::string loop;
        while (loops >> loop)
            qntest::runCommand("losetup -d " + qntest::shellQuote(loop) + " 2>/dev/null");
    }
    LoopGuard(const LoopGuard &) = delete;
    LoopGuard &operator=(const LoopGuard &) = delete;

    // Shell text: attaches `file` (with losetup `options`) into the variable `name`.
    static std::string attach(const std::string &name, const std::string &options,
                              const std::string &file) {
        return name + "=$(losetup -f --show " + options + " " + file + ") || exit 9; echo $" + name +
               " >> /tmp/loops; ";
    }

private:
    const qntest::TempDir &state_;
};

}  // namespace diskstest
