// The Hwsift record operations and the structure text printed by the probes.
#include "hwsift.h"

#include <cstring>
#include <new>

namespace {

// Field names are compared without regard to case, independent of the locale.
bool sameName(const std::string &a, const char *b) {
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x -= 'a' - 'A';
        if (y >= 'a' && y <= 'z')
            y -= 'a' - 'A';
        if (x != y)
            return false;
    }
    return true;
}

const HwsiftField *findField(const Hwsift *record, const char *name) {
    if (!record || !name)
        return nullptr;
    for (const HwsiftField &f : record->fields)
        if (sameName(f.name, name))
            return &f;
    return nullptr;
}

// The kinds in the order they are tested; the short name of hwsift_flag_name
// and the printed text differ only for "no flags" and "no known bit".
struct KindName {
    int32_t bit;
    const char *name;
};

const KindName kindNames[] = {
    {HWSIFT_LEGACY, "Legacy device"},
    {HWSIFT_PCI, "PCI device"},
    {HWSIFT_ISAPNP, "ISAPnP device"},
    {HWSIFT_GENERIC_PNP, "Generic PnP device"},
    {HWSIFT_SCSI, "SCSI device"},
    {HWSIFT_IDE, "IDE device"},
    {HWSIFT_PS2_AUX, "PS/2 AUX device"},
};

const KindName *lowestKind(int32_t flags) {
    for (const KindName &k : kindNames)
        if (flags & k.bit)
            return &k;
    return nullptr;
}

// A substituted text as printed: at most HWSIFT_PIECE_MAX characters, and
// never a line break of its own, so device-supplied text cannot cut a line
// short or forge one.
std::string printable(const std::string &text) {
    std::string out = text.substr(0, HWSIFT_PIECE_MAX);
    for (char &c : out)
        if (c == '\n' || c == '\r')
            c = ' ';
    return out;
}

}  // namespace

Hwsift *hwsift_new() {
    return new (std::nothrow) Hwsift();
}

void hwsift_free(Hwsift *record) {
    delete record;
}

int hwsift_set_flags(Hwsift *record, int32_t flags) {
    if (!record)
        return -1;
    record->PROBE_INFO = flags;
    return 0;
}

int32_t hwsift_get_flags(const Hwsift *record) {
    return record ? record->PROBE_INFO : -1;
}

int hwsift_add_field(Hwsift *record, const char *name, const char *value) {
    if (!record || !name)
        return -1;
    try {
        if (record->fields.size() >= static_cast<size_t>(record->field_capacity)) {
            record->fields.reserve(record->field_capacity + 8);
            record->field_capacity += 8;
        }
        HwsiftField f;
        f.name = name;
        if (value)
            f.value = value;
        record->fields.push_back(std::move(f));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

std::optional<std::string> hwsift_get_field(const Hwsift *record, const char *name) {
    const HwsiftField *f = findField(record, name);
    if (!f)
        return std::nullopt;
    return f->value;
}

int hwsift_remove_field(Hwsift *record, const char *name) {
    const HwsiftField *f = findField(record, name);
    if (!f)
        return -1;
    record->fields.erase(record->fields.begin() + (f - record->fields.data()));
    return 0;
}

std::string hwsift_flag_name(const Hwsift *record) {
    if (!record)
        return "Struct NULL";
    if (record->PROBE_INFO == 0)
        return "No info";
    const KindName *k = lowestKind(record->PROBE_INFO);
    return k ? k->name : "Unknown";
}

void hwsift_append_text(std::string &holder, const std::string &piece) {
    holder += piece;
}

void hwsift_format(const Hwsift *record, std::string &holder) {
    if (!record) {
        hwsift_append_text(holder, "Error - Hwsift structure is undefined.\n");
        return;
    }

    std::optional<std::string> device = hwsift_get_field(record, "LINUX DEVICE");
    if (device)
        hwsift_append_text(holder, "---- Hwsift structure for device " + printable(*device) + " ----\n");
    else
        hwsift_append_text(holder, "---- Hwsift structure for unknown device ----\n");

    char flags[32];
    std::snprintf(flags, sizeof flags, "0x%x", static_cast<unsigned>(record->PROBE_INFO));
    const KindName *k = lowestKind(record->PROBE_INFO);
    const char *kind = record->PROBE_INFO == 0 ? "No information available" : k ? k->name : "Unknown flag";
    hwsift_append_text(holder, std::string("PROBE_INFO : value = ") + flags + " [" + kind + "]\n\n");

    if (record->fields.empty())
        hwsift_append_text(holder, "No fields defined.\n");
    for (const HwsiftField &f : record->fields) {
        std::string name = printable(f.name);
        if (name.size() < 15)
            name.resize(15, ' ');
        hwsift_append_text(holder, "   " + name + ":  ");
        hwsift_append_text(holder, "\"" + (f.value ? printable(*f.value) : std::string()) + "\"\n");
    }

    hwsift_append_text(holder, "---------- End of Hwsift structure -------------\n");
}

int hwsift_print(const Hwsift *record, FILE *stream) {
    std::string text;
    try {
        hwsift_format(record, text);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size())
        return -1;
    return std::fflush(stream) == 0 ? 0 : -1;
}

int hwsift_guess_class(Hwsift *record) {
    std::optional<std::string> maker = hwsift_get_field(record, "MANUFACTURER");
    if (!maker)
        maker = hwsift_get_field(record, "MFG");

    std::optional<std::string> candidate;
    if (maker && sameName(*maker, "PNP"))
        candidate = hwsift_get_field(record, "MODEL");

    std::optional<std::string> compatible = hwsift_get_field(record, "PNP COMPATIBLE");
    if (compatible) {
        size_t at = compatible->find("PNP");
        if (at != std::string::npos)
            candidate = compatible->substr(at + 3);
    }

    if (!candidate)
        return -1;
    if (candidate->compare(0, 2, "0F") == 0)
        return hwsift_add_field(record, "CLASS", "MOUSE");
    if (candidate->compare(0, 1, "C") == 0)
        return hwsift_add_field(record, "CLASS", "MODEM");
    return -1;
}
