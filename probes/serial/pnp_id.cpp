// The serial plug-and-play identification: parsing its 7-bit and 6-bit
// forms, extension fields and checksum, and turning it into a Hwsift record.
#include "serprobe.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

const char BEGIN6 = 0x08;
const char END6 = 0x09;
// Fixed fields after the begin character: revision 2, manufacturer 3, product 4.
const size_t FIXED_LENGTH = 9;

struct ExtensionField {
    char *dest;
    size_t *length;
    size_t capacity;  // longest text accepted
    bool exact_or_empty;
};

bool isFieldEnd(char c) {
    return c == ')' || c == END6;
}

}  // namespace

int parse_pnp_id(const char *raw, size_t length, PnpIdRecord &id) {
    std::memset(&id, 0, sizeof id);
    if (!raw)
        return -1;
    std::string t(raw, length);

    size_t begin = t.find_first_of(std::string("(") + BEGIN6);
    if (begin == std::string::npos || begin > sizeof id.other_id - 1)
        return -1;
    std::memcpy(id.other_id, t.data(), begin);
    id.other_id_length = begin;
    if (t.size() < begin + 1 + FIXED_LENGTH)
        return -1;

    const size_t rev = begin + 1;
    if (t[begin] == BEGIN6) {
        // Back to 7-bit characters up to the end character; the raw revision
        // bytes are neither converted nor taken for the end character.
        id.six_bit = true;
        size_t stop = t.find(END6, rev + 2);
        stop = stop == std::string::npos ? t.size() : stop + 1;
        for (size_t i = begin; i < stop; i++)
            if (i != rev && i != rev + 1)
                t[i] = static_cast<char>(t[i] + 0x20);
    }

    id.revision[0] = static_cast<unsigned char>(t[rev]);
    id.revision[1] = static_cast<unsigned char>(t[rev + 1]);
    int revision = ((id.revision[0] * 64) & 0xFFF) | (id.revision[1] & 0x3F);
    std::snprintf(id.revision_text, sizeof id.revision_text, "%d.%d", revision / 100, revision % 100);
    std::memcpy(id.eisa_id, &t[rev + 2], 3);
    std::memcpy(id.product_id, &t[rev + 5], 4);

    const ExtensionField fields[] = {
        {id.serial_number, &id.serial_number_length, 8, true},
        {id.class_name, &id.class_name_length, 33, false},
        {id.compat_ids, &id.compat_ids_length, 41, false},
        {id.description, &id.description_length, 41, false},
    };
    size_t pos = rev + FIXED_LENGTH;
    size_t field = 0;
    bool extended = false;
    while (pos < t.size() && (t[pos] == '\\' || t[pos] == '<')) {
        extended = true;
        pos++;
        if (field == 4)
            break;  // not stored; the checksum is then looked for at its text
        size_t found = t.find_first_of(std::string(")\\<") + END6, pos);
        if (found == std::string::npos)
            return -1;
        size_t end = found;
        if (isFieldEnd(t[found])) {
            // The last field is followed by the two checksum characters.
            if (found < pos + 2)
                return -1;
            end = found - 2;
        }
        const ExtensionField &f = fields[field];
        size_t n = end - pos;
        if (f.exact_or_empty ? (n != f.capacity && n != 0) : n > f.capacity)
            return -1;
        std::memcpy(f.dest, &t[pos], n);
        *f.length = n;
        field++;
        pos = end;
    }

    size_t end = t.find_first_of(std::string(")") + END6, pos);
    if (end == std::string::npos)
        return -1;
    if (!extended)
        return 0;

    if (pos + 1 >= t.size())
        return -1;
    id.checksum[0] = t[pos];
    id.checksum[1] = t[pos + 1];
    unsigned sum = 0;
    for (size_t i = begin; i <= end; i++) {
        if (i + 2 == end || i + 1 == end)
            continue;
        unsigned char c = static_cast<unsigned char>(t[i]);
        if (id.six_bit && i != rev && i != rev + 1)
            c = static_cast<unsigned char>(c - 0x20);
        sum += c;
    }
    char expected[3];
    std::snprintf(expected, sizeof expected, "%.2X", sum & 0xFF);
    return std::memcmp(expected, id.checksum, 2) == 0 ? 0 : -1;
}

Hwsift *pnp_id_to_hwsift(const PnpIdRecord &id) {
    HwsiftPtr record(hwsift_new());
    if (!record || hwsift_set_flags(record.get(), HWSIFT_GENERIC_PNP) != 0)
        return nullptr;

    // Every text with its full length: a NUL byte from the device neither
    // ends a text nor makes one empty.
    struct Row {
        const char *name;
        std::string value;
    };
    try {
        const Row fixed[] = {
            {"PNP REVISION", id.revision_text},
            {"MANUFACTURER", std::string(id.eisa_id, sizeof id.eisa_id - 1)},
            {"MODEL", std::string(id.product_id, sizeof id.product_id - 1)},
        };
        const Row extensions[] = {
            {"SERIAL NUMBER", std::string(id.serial_number, id.serial_number_length)},
            {"CLASS", std::string(id.class_name, id.class_name_length)},
            {"PNP COMPATIBLE", std::string(id.compat_ids, id.compat_ids_length)},
            {"DESCRIPTION", std::string(id.description, id.description_length)},
        };
        for (const Row &r : fixed)
            if (hwsift_add_field(record.get(), r.name, r.value) != 0)
                return nullptr;
        for (const Row &r : extensions)
            if (!r.value.empty() && hwsift_add_field(record.get(), r.name, r.value) != 0)
                return nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return record.release();
}
