// Shared set-up of the zorc fuzz targets: a fatal error returns to the
// target instead of ending the process, commands are never run, temporary
// names are made up and no file is ever removed.
#pragma once

#include "compilers.h"
#include "diag.h"
#include "driver.h"
#include "execute.h"
#include "prefix.h"
#include "spec_lang.h"
#include "specs.h"
#include "tempfiles.h"

#include <string>

struct FuzzExit {
    int status;
};

inline void fuzz_exit(int status) { throw FuzzExit{status}; }

inline int fuzz_execute(const std::vector<std::vector<std::string>> &) { return 0; }

inline std::string fuzz_temp_name(const std::string &suffix) { return "/nonexistent/fuzz" + suffix; }

inline void fuzz_reset() {
    reset_driver_state();
    exit_hook = fuzz_exit;
    execute_hook = fuzz_execute;
    temp_name_hook = fuzz_temp_name;
    removal_enabled = false;
    spec_work_limit = size_t(1) << 20;
}
