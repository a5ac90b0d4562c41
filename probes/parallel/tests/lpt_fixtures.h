// Device IDs for lptsniff's tests, as a peripheral sends them, and the
// records lptsniff prints.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lptfix {

// The two length bytes (big-endian, counting themselves) and the text.
inline std::string deviceId(const std::string &text) {
    size_t n = text.size() + 2;
    return std::string(1, static_cast<char>((n >> 8) & 0xFF)) + static_cast<char>(n & 0xFF) + text;
}

// A field printed with a value, or (second false) as a field without one.
struct Field {
    std::string name;
    std::string value;
};

inline std::string lptText(const std::string &port, const std::vector<Field> &fields) {
    std::string s = "---- Hwsift structure for device " + port +
                    " ----\n"
                    "PROBE_INFO : value = 0x8 [Generic PnP device]\n"
                    "\n"
                    "   LINUX DEVICE   :  \"" +
                    port +
                    "\"\n"
                    "   BUS            :  \"PARALLEL\"\n";
    for (const Field &f : fields) {
        std::string name = f.name;
        if (name.size() < 15)
            name.resize(15, ' ');
        s += "   " + name + ":  \"" + f.value + "\"\n";
    }
    return s + "---------- End of Hwsift structure -------------\n";
}

}  // namespace lptfix
