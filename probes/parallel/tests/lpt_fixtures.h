// Device IDs for lptsniff's tests, as a peripheral sends them, and the
// records lptsniff prints.
#pragma once

#include "hwsift_text.h"

#include <string>
#include <utility>
#include <vector>

namespace lptfix {

// The two length bytes (big-endian, counting themselves) and the text.
inline std::string deviceId(const std::string &text) {
    size_t n = text.size() + 2;
    return std::string(1, static_cast<char>((n >> 8) & 0xFF)) + static_cast<char>(n & 0xFF) + text;
}

// A field and its value (a field without value prints as "").
using Field = probetest::HwsiftField;

inline std::string lptText(const std::string &port, const std::vector<Field> &fields) {
    std::vector<Field> all = {{"LINUX DEVICE", port}, {"BUS", "PARALLEL"}};
    all.insert(all.end(), fields.begin(), fields.end());
    return probetest::hwsiftText(port, probetest::GENERIC_PNP, all);
}

}  // namespace lptfix
