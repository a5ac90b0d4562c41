// Module parameters given on the insmod command line as name=value: the
// newer form checks each against its "parm_" declaration in ".modinfo"; the
// older form sets any symbol the module has. Values are stored in the
// symbol's own bytes and never past them.
#include "loader.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Where a parameter's values may go: the symbol's bytes in the image.
struct Storage {
    // The section is held rather than a pointer to its bytes, so that each store goes through the
    // current contents vector.
    ModuleSection *section;
    // An offset into the section's contents, never above the limit: findStorage refuses a symbol
    // that starts past the contents.
    uint32_t start;
    uint32_t limit;  // end of the symbol (of its section when it has no size)
};

// Fills the storage that room() later checks against; on failure the message has been given and
// the storage is left untouched.
bool findStorage(ModuleImage *image, const std::string &name, Storage *storage) {
    ModuleSymbol *symbol = image_find_symbol(image, name);
    // Indices from SHN_LORESERVE up mark absolute and common symbols, and the loader's kernel and
    // module symbols lie higher still. None of them has bytes in this image to write to.
    if (!symbol || symbol->secidx >= SHN_LORESERVE || symbol->secidx >= image->sections.size()) {
        loader_error("symbol for parameter %s not found", name.c_str());
        return false;
    }
    ModuleSection *section = image->sections[symbol->secidx].get();
    // A symbol that starts exactly at the end of its section passes here, but its limit then
    // equals its start and room() refuses the first value with a maximum of 0.
    if (!section->has_contents || symbol->value > section->contents.size()) {
        loader_error("symbol for parameter %s not found", name.c_str());
        return false;
    }
    // The sum of value and size is made in 64 bits because both are 32-bit numbers from the object
    // and could wrap. A symbol at 0x10 with size 8 in a section of 0x40 bytes ends at 0x18.
    uint64_t end = section->contents.size();
    // Assemblers leave sizes of 0: then only the section bounds the values.
    if (symbol->size && uint64_t(symbol->value) + symbol->size < end)
        end = uint64_t(symbol->value) + symbol->size;
    *storage = {section, symbol->value, static_cast<uint32_t>(end)};
    return true;
}

// Room for value number `position` of `width` bytes, or the too-many message
// with the number of values that fit.
bool room(const Storage &storage, uint64_t position, uint64_t width, const std::string &name,
          uint32_t *offset) {
    // With start 0x10, limit 0x20 and width 4, position 3 lands at 0x1c and just fits, while
    // position 4 would end at 0x24 and is refused with a maximum of 4.
    uint64_t at = storage.start + position * width;
    if (at + width > storage.limit) {
        loader_error("too many values for %s (max %d)", name.c_str(),
                     static_cast<int>(width ? (storage.limit - storage.start) / width : 0));
        return false;
    }
    *offset = static_cast<uint32_t>(at);
    return true;
}

// Writes the low byte first whatever the host's byte order, and drops higher bytes that do not
// fit: 300 (0x12c) in one byte becomes 0x2c. The caller must have had the offset from room() for
// the same width.
void storeNumber(const Storage &storage, uint32_t offset, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; i++)
        storage.section->contents[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A string value at `*p`: quoted with escapes, or up to the next ",".
bool parseString(const char **p, std::string *value, const std::string &name) {
    // On success `*p` ends at the comma or terminating zero after a plain string, or just past the
    // closing quote; on failure it stays where it was.
    const char *s = *p;
    value->clear();
    // A plain string is taken literally: backslashes stay, and so do blanks before the comma. A
    // value containing a comma needs the quotes.
    if (*s != '"') {
        const char *end = strchr(s, ',');
        if (!end)
            end = s + strlen(s);
        value->assign(s, end);
        *p = end;
        return true;
    }
    for (s++; *s && *s != '"'; s++) {
        if (*s != '\\') {
            value->push_back(*s);
            continue;
        }
        s++;
        if (*s >= '0' && *s <= '7') {
            int c = 0;
            // Up to three octal digits make one character, so \101 gives 65 and \1234 gives \123
            // followed by a 4. The loop stops past the last digit, hence the step back before the
            // outer loop advances.
            for (int i = 0; i < 3 && *s >= '0' && *s <= '7'; i++)
                c = c * 8 + (*s++ - '0');
            value->push_back(static_cast<char>(c));
            s--;
            continue;
        }
        switch (*s) {
        case 'a': value->push_back('\a'); break;
        case 'b': value->push_back('\b'); break;
        case 'e': value->push_back('\033'); break;
        case 'f': value->push_back('\f'); break;
        case 'n': value->push_back('\n'); break;
        case 'r': value->push_back('\r'); break;
        case 't': value->push_back('\t'); break;
        case '\0': s--; break;  // the closing quote is missing
        default: value->push_back(*s); break;
        }
    }
    if (*s != '"') {
        loader_error("improperly terminated string argument for %s", name.c_str());
        return false;
    }
    *p = s + 1;
    return true;
}

// One "name=value" argument against its declaration `type`, stored at `storage`.
bool applyNew(ModuleImage *image, const Storage &storage, const std::string &name,
              const char *type, const char *value) {
    // A declaration without a count takes exactly one value. "4h" asks for exactly four, and
    // "2-4h" for two to four.
    long minimum = 1, maximum = 1;
    const char *p = type;
    if (isdigit(static_cast<unsigned char>(*p))) {
        minimum = maximum = strtol(p, const_cast<char **>(&p), 10);
        if (*p == '-')
            maximum = strtol(p + 1, const_cast<char **>(&p), 10);
    }
    char letter = *p++;
    size_t width;
    long charSize = 0;
    switch (letter) {
    case 'b': width = 1; break;
    case 'h': width = 2; break;
    // The module is a 32-bit object, so an int, a long and a string's address each fill one 4-byte
    // word.
    case 'i':
    case 'l':
    case 's': width = 4; break;
    case 'c':
        // The size follows the letter, as in "c20". Testing for a digit first keeps out the sign
        // or blanks that strtol would accept.
        if (!isdigit(static_cast<unsigned char>(*p)) || (charSize = strtol(p, nullptr, 10)) <= 0) {
            loader_error("parameter type 'c' for %s must be followed by the maximum size",
                         name.c_str());
            return false;
        }
        width = static_cast<size_t>(charSize);
        break;
    default:
        if (letter)
            loader_error("unknown parameter type '%c' for %s", letter, name.c_str());
        else
            loader_error("unknown parameter type '' for %s", name.c_str());
        return false;
    }

    // Position picks the place while values counts what was stored, so they part at empty entries.
    // For "5,,7" under "2-3i", 5 goes to place 0, place 1 keeps the module's default, 7 goes to
    // place 2, and the count of 2 meets the minimum.
    long values = 0;
    for (long position = 0;; position++) {
        const char *v = value;
        while (isBlank(*v))
            v++;
        if (*v != ',' && *v != '\0') {
            // An empty value leaves its place as it is and does not count.
            if (position >= maximum) {
                loader_error("too many values for %s (max %d)", name.c_str(),
                             static_cast<int>(maximum));
                return false;
            }
            uint32_t offset;
            // The declared maximum is the module's claim; this check holds the values to the
            // symbol's real bytes. Under "1-8i", a 16-byte symbol still refuses a fifth value.
            if (!room(storage, position, width, name, &offset))
                return false;
            if (letter == 's' || letter == 'c') {
                std::string text;
                value = v;
                if (!parseString(&value, &text, name))
                    return false;
                if (letter == 's') {
                    // The string goes to ".kstrtab" and its address is not known yet, so the word
                    // is recorded for patching instead of being written now.
                    image_add_string_patch(image, storage.section->index, offset, text);
                } else {
                    // One byte is kept for the terminating zero: "c8" takes at most 7 characters.
                    if (static_cast<long>(text.size()) > charSize - 1) {
                        loader_error("string too long for %s (max %ld)", name.c_str(),
                                     charSize - 1);
                        return false;
                    }
                    uint8_t *at = &storage.section->contents[offset];
                    // Clearing the whole place first removes the rest of a longer default and
                    // supplies the terminating zero.
                    memset(at, 0, width);
                    memcpy(at, text.data(), text.size());
                }
            } else {
                // Base 0 lets the prefix choose: 0x10 is 16 and 010 is 8. Trailing text, as in
                // "12x", is caught below where a comma or the end is required.
                char *end;
                unsigned long long number = strtoull(v, &end, 0);
                if (end == v) {
                    loader_error("invalid argument syntax for %s", name.c_str());
                    return false;
                }
                storeNumber(storage, offset, number, width);
                value = end;
            }
            values++;
        } else {
            value = v;
        }
        while (isBlank(*value))
            value++;
        if (*value == '\0')
            break;
        if (*value != ',') {
            loader_error("invalid argument syntax for %s", name.c_str());
            return false;
        }
        value++;
    }
    // Reached after the values are already stored, so a failure leaves them in the image.
    if (values < minimum) {
        loader_error("too few values for %s (min %d)", name.c_str(), static_cast<int>(minimum));
        return false;
    }
    return true;
}

}  // namespace

// Arguments without "=" are skipped. Values from earlier arguments stay in the image when a later
// one fails, so after false the image is only partly set.
bool params_new(ModuleImage *image, int argc, char **argv) {
    for (int i = 0; i < argc; i++) {
        const char *equals = strchr(argv[i], '=');
        if (!equals)
            continue;
        std::string name(argv[i], static_cast<size_t>(equals - argv[i]));
        // A bare "parm_" entry yields an empty type, which applyNew rejects as unknown.
        const char *type = modinfo_lookup(image, ("parm_" + name).c_str());
        if (!type) {
            loader_error("invalid parameter %s", name.c_str());
            return false;
        }
        Storage storage;
        if (!findStorage(image, name, &storage) ||
            !applyNew(image, storage, name, type, equals + 1))
            return false;
    }
    return true;
}

// With no declaration to consult, every value takes a 4-byte word and the symbol's bounds are the
// sole limit on how many fit.
bool params_old(ModuleImage *image, int argc, char **argv) {
    for (int i = 0; i < argc; i++) {
        const char *equals = strchr(argv[i], '=');
        if (!equals)
            continue;
        std::string name(argv[i], static_cast<size_t>(equals - argv[i]));
        Storage storage;
        if (!findStorage(image, name, &storage))
            return false;
        const char *value = equals + 1;
        // The first character settles the kind for the whole list: "1,abc" fails as a number,
        // while "-1" is stored as a string.
        bool numbers = isdigit(static_cast<unsigned char>(*value));
        for (uint32_t position = 0;; position++) {
            uint32_t offset;
            if (!room(storage, position, 4, name, &offset))
                return false;
            if (numbers) {
                char *end;
                unsigned long long number = strtoull(value, &end, 0);
                // An empty number is an error here, unlike in the newer form: "1,,2" and "1," both
                // fail.
                if (end == value || (*end != ',' && *end != '\0')) {
                    loader_error("invalid argument syntax for %s", name.c_str());
                    return false;
                }
                storeNumber(storage, offset, number, 4);
                value = end;
            } else {
                // Quotes and escapes have no meaning in this form, and an empty item is stored as
                // an empty string.
                const char *end = strchr(value, ',');
                if (!end)
                    end = value + strlen(value);
                image_add_string_patch(image, storage.section->index, offset,
                                       std::string(value, end));
                value = end;
            }
            if (*value != ',')
                break;
            value++;
        }
    }
    return true;
}
