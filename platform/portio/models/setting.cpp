// Building a simulated port space from its description.
#include "setting.h"

#include "pcic.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace qnportio {

namespace {

// A space that owns the devices attached to it.
class OwningSpace : public SimPortSpace {
public:
    // The device is made on the heap because the claims keep a raw pointer to it: devices_ may
    // move its elements as it grows, but the device stays where it is. Attaching overwrites
    // earlier claims on the same ports, so the order of the calls decides overlaps.
    template <typename Device, typename... Args>
    void add(uint16_t base, uint16_t count, Args &&...args) {
        devices_.push_back(std::make_unique<Device>(std::forward<Args>(args)...));
        attach(*devices_.back(), base, count);
    }

private:
    std::vector<std::unique_ptr<SimPortDevice>> devices_;
};

// Keeps empty parts, so the result has at least one element: "" gives {""} and "a,,b" gives {"a",
// "", "b"}. The caller relies on this when it takes words[0], and a stray comma turns up as an
// unknown empty word.
std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            return parts;
        at = end + 1;
    }
}

// The identification values after "i82365"; false for a bad one.
bool parseIdentifications(const std::vector<std::string> &words, std::vector<uint8_t> *ids,
                          std::string *error) {
    // words[0] is the kind itself, so a size of 1 means that no values were given.
    if (words.size() == 1) {
        *ids = {0x83, 0x83};
        return true;
    }
    if (words.size() - 1 > SimI82365::kSockets) {
        *error = "i82365 has at most 4 sockets";
        return false;
    }
    for (size_t i = 1; i < words.size(); i++) {
        const std::string &w = words[i];
        char *end = nullptr;
        errno = 0;
        // Base 0 accepts 0x8a, 138 and octal alike. An empty word skips strtoul and leaves end
        // null, so the w.empty() test below has to come before *end is read. The minus sign is
        // refused by hand because strtoul would accept it and wrap the number.
        unsigned long v = w.empty() ? 0x100 : std::strtoul(w.c_str(), &end, 0);
        if (w.empty() || w[0] == '-' || errno != 0 || *end != '\0' || v > 0xff) {
            *error = "bad identification value \"" + w + "\"";
            return false;
        }
        ids->push_back(static_cast<uint8_t>(v));
    }
    return true;
}

}  // namespace

std::unique_ptr<SimPortSpace> portio_space_from_setting(const std::string &setting,
                                                        std::string *error) {
    auto space = std::make_unique<OwningSpace>();
    for (const std::string &item : split(setting, ',')) {
        std::vector<std::string> words = split(item, ':');
        const std::string &kind = words[0];
        if (kind != "i82365" && words.size() > 1) {
            *error = "\"" + kind + "\" takes no values";
            return nullptr;
        }
        if (kind == "nothing") {
        } else if (kind == "garbage") {
            // The count is 16 bits wide, so 0xffff is the largest possible and covers ports 0 to
            // 0xfffe.
            space->add<SimNoiseBus>(0, 0xffff);
        } else if (kind == "i82365") {
            std::vector<uint8_t> ids;
            if (!parseIdentifications(words, &ids, error))
                return nullptr;
            space->add<SimI82365>(SimI82365::kDefaultBase, 2, std::move(ids));
        } else if (kind == "tcic") {
            space->add<SimTcic>(SimTcic::kDefaultBase, SimTcic::kPorts);
        } else if (kind == "refused") {
            // Only sets the error ioperm will give; devices named before or after this word are
            // attached all the same, but without rights no access reaches them.
            space->refuse_ioperm(EPERM);
        } else {
            *error = "unknown word \"" + kind + "\"";
            return nullptr;
        }
    }
    return space;
}

}  // namespace qnportio
