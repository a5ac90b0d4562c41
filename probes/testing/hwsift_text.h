// The Hwsift record text a probe prints, written out independently of the
// hwsift library, for the probes' tests to compare with.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace probetest {

using HwsiftField = std::pair<std::string, std::string>;

// `kind` is what follows "value = " on the PROBE_INFO line; the fields come
// in the order given, each name padded to 15 columns.
inline std::string hwsiftText(const std::string &port, const std::string &kind,
                              const std::vector<HwsiftField> &fields) {
    std::string s = "---- Hwsift structure for device " + port + " ----\n" + "PROBE_INFO : value = " + kind +
                    "\n\n";
    for (const HwsiftField &f : fields) {
        std::string name = f.first;
        if (name.size() < 15)
            name.resize(15, ' ');
        s += "   " + name + ":  \"" + f.second + "\"\n";
    }
    return s + "---------- End of Hwsift structure -------------\n";
}

const char GENERIC_PNP[] = "0x8 [Generic PnP device]";

}  // namespace probetest
