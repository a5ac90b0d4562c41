// Looking up whole lines of the simulated kernel log in tests.
#pragma once

#include "sim/kernel.hpp"

#include <string>

inline size_t klog_count(const std::string &text, size_t from = 0) {
    size_t n = 0;
    auto &l = sim::klog();
    for (size_t i = from; i < l.size(); i++)
        n += l[i] == text;
    return n;
}

inline bool klog_has(const std::string &text, size_t from = 0) { return klog_count(text, from) > 0; }
