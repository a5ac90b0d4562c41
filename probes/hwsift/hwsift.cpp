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

// The length of the well-formed UTF-8 sequence at `at` and its code point,
// or 0 when the bytes there are none.
size_t utf8Sequence(const std::string &text, size_t at, uint32_t &code) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    uint32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (size_t i = 1; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[at + i]);
        if ((c & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (c & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

constexpr size_t ESCAPE_CHARS = 4;  // "\xHH"

// The bidirectional controls (marks, embeddings, overrides, isolates):
// shown raw, they reorder the text around them, so that a name can be made
// to read as another ("abc<U+202E>gpj.exe" reads "abcexe.jpg").
bool bidiControl(uint32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

void appendEscaped(std::string &out, const char *bytes, size_t length) {
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        const char escape[ESCAPE_CHARS] = {'\\', 'x', hex[c >> 4], hex[c & 0x0F]};
        out.append(escape, sizeof escape);
    }
}

// A substituted text as printed: every control character (C0, DEL, C1
// whether it comes as a lone byte or UTF-8-encoded, and the bidirectional
// controls) as "\xHH" for each of its bytes, everything
// else unchanged, and at most HWSIFT_PIECE_MAX characters, never cutting an
// escape or a character in two. So device-supplied text can neither cut a
// line short, forge one, nor steer the terminal it is shown on.
std::string printable(const std::string &text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        uint32_t code = 0;
        size_t length = c >= 0x80 ? utf8Sequence(text, at, code) : 0;
        bool control;
        if (length > 0) {
            control = code <= 0x9F || bidiControl(code);
        } else {
            length = 1;
            control = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
        }
        if (out.size() + (control ? ESCAPE_CHARS * length : length) > HWSIFT_PIECE_MAX)
            break;
        if (control)
            appendEscaped(out, text.data() + at, length);
        else
            out.append(text, at, length);
        at += length;
    }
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
        return hwsift_add_field(record, std::string(name), value ? std::optional<std::string>(value) : std::nullopt);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int hwsift_add_field(Hwsift *record, const std::string &name, const std::optional<std::string> &value) {
    if (!record)
        return -1;
    try {
        if (record->fields.size() >= static_cast<size_t>(record->field_capacity)) {
            record->fields.reserve(record->field_capacity + 8);
            record->field_capacity += 8;
        }
        record->fields.push_back(HwsiftField{name, value});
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
