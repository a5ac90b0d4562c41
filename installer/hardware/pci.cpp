// The PCI probe: vendor and device ids from "/proc/bus/pci/devices", or on
// kernels without it the class words and device names of "/proc/pci".
#include "hardware/pci.h"

#include "hardware/kerneltext.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Turns the kernel's PCI listing into probe results by matching it against the id table of one
// kind of card. probePci prefers the numeric list, where parsePciDevices compares vendor and
// device ids; if that cannot be read, probePciText has parsePciText work from class words and
// device names. Both parsers take their table from pciTableFor and append to the caller's vector,
// which the probe functions clear first. The numeric path gives one result for each matching row,
// the text path one result for each device with all its candidate rows.
const PciDeviceId *pciTableFor(PciProbeKind kind, int *count) {
    switch (kind) {
    case PCI_NET:
        *count = pciNetTableCount;
        return pciNetTable;
    case PCI_SCSI:
        *count = pciScsiTableCount;
        return pciScsiTable;
    case PCI_VIDEO:
        *count = pciVideoTableCount;
        return pciVideoTable;
    case PCI_SOUND:
        *count = pciSoundTableCount;
        return pciSoundTable;
    }
    *count = 0;
    return nullptr;
}

void parsePciDevices(const std::string &text, PciProbeKind kind,
                     std::vector<PciProbeResult> *results) {
    int count;
    const PciDeviceId *table = pciTableFor(kind, &count);
    if (!table)
        return;
    // Each row as the kernel writes ids: "%04x%04x".
    std::vector<std::string> rowIds;
    // The ids are formatted once, before the lines are read; vendor 0x10b3 with device 0x0466
    // becomes "10b30466", which can be compared with the text directly.
    for (int i = 0; i < count; i++) {
        char formatted[16];
        std::snprintf(formatted, sizeof formatted, "%04x%04x", table[i].vendor, table[i].device);
        rowIds.push_back(formatted);
    }
    const char *blanks = " \t";
    for (const std::string &line : splitLines(text)) {
        // The first field is the bus and device-function number.
        size_t first = line.find_first_not_of(blanks);
        // A search that starts at npos finds nothing, so a blank line or one with a single field
        // ends with `second` at npos and is dropped below.
        size_t gap = line.find_first_of(blanks, first);
        size_t second = line.find_first_not_of(blanks, gap);
        if (first == std::string::npos || second == std::string::npos ||
            line.size() - second < 8)
            continue;
        // The loop goes on after a match, so two rows with the same ids give two results for one
        // line.
        for (int i = 0; i < count; i++)
            if (line.compare(second, 8, rowIds[size_t(i)]) == 0)
                results->push_back({kind, {table[i].name}, {table[i].module}});
    }
}

namespace {

bool contains(const std::string &text, const char *word) {
    return text.find(word) != std::string::npos;
}

// Whether a class text is of the kind; *nonVga when only "Non-VGA device"
// let it in.
bool classMatches(const std::string &cls, PciProbeKind kind, bool *nonVga) {
    bool ofKind = false;
    switch (kind) {
    case PCI_NET:
        ofKind = contains(cls, "Ethernet controller") || contains(cls, "Network controller");
        break;
    case PCI_SCSI:
        ofKind = contains(cls, "SCSI storage controller") || contains(cls, "mass storage controller");
        break;
    case PCI_VIDEO:
        ofKind = contains(cls, "VGA compatible") || contains(cls, "Display controller");
        break;
    case PCI_SOUND:
        ofKind = contains(cls, "Multimedia audio controller");
        break;
    }
    *nonVga = !ofKind && contains(cls, "Non-VGA device");
    return ofKind || *nonVga;
}

// The hexadecimal number after `key` up to its ".".
bool idAfter(const std::string &line, const char *key, unsigned *value) {
    size_t at = line.find(key);
    if (at == std::string::npos)
        return false;
    at += std::strlen(key);
    unsigned v = 0;
    size_t digits = 0;
    for (; at < line.size() && std::isxdigit(static_cast<unsigned char>(line[at])); at++) {
        // The table's ids are 16 bits wide, so a fifth digit means the number cannot be one of
        // them.
        if (++digits > 4)
            return false;
        char c = line[at];
        // Setting bit 0x20 makes a letter lower case, so 'B' and 'b' both give 11. "10b3." runs
        // through 1, 16, 267 and ends at 4275, which is 0x10b3.
        v = v * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    // The dot shows that the number is complete; without it, or without a digit, `value` is left
    // untouched.
    if (digits == 0 || at >= line.size() || line[at] != '.')
        return false;
    *value = v;
    return true;
}

}  // namespace

void parsePciText(const std::string &text, PciProbeKind kind,
                  std::vector<PciProbeResult> *results) {
    int count;
    const PciDeviceId *table = pciTableFor(kind, &count);
    std::vector<std::string> lines = splitLines(text);
    size_t i = 0;
    // Without the heading `i` ends at the number of lines, and the loop below does not run.
    while (i < lines.size() && !startsWith(lines[i], "PCI devices found:"))
        i++;
    // Starts after the heading and stops one line early, because each device line is read together
    // with the class line below it.
    for (i++; i + 1 < lines.size(); i++) {
        if (!contains(lines[i], "Bus") || !contains(lines[i], "device"))
            continue;
        const std::string &description = lines[i + 1];
        size_t colon = description.find(':');
        if (colon == std::string::npos)
            continue;
        std::string cls = trimmed(description.substr(0, colon));
        std::string name = description.substr(colon + 1);
        // Cuts from the last "(", so "Card (A) (rev 2)" keeps "Card (A)" as its name.
        size_t revision = name.rfind('(');
        if (revision != std::string::npos)
            name.erase(revision);
        name = trimmed(name);

        bool nonVga;
        if (!classMatches(cls, kind, &nonVga))
            continue;
        PciProbeResult result{kind, {}, {}};
        // A name with "Unknown" in it cannot be matched by text, so the ids on the line after the
        // class line are looked up instead.
        if (contains(name, "Unknown")) {
            unsigned vendor, device;
            if (i + 2 < lines.size() && contains(lines[i + 2], "Vendor id") &&
                idAfter(lines[i + 2], "Vendor id=", &vendor) &&
                idAfter(lines[i + 2], "Device id=", &device)) {
                for (int r = 0; r < count; r++) {
                    if (table[r].vendor == vendor && table[r].device == device) {
                        result.names.push_back(table[r].name);
                        result.modules.push_back(table[r].module);
                    }
                }
            }
        } else {
            // Only the longest table name found in the text counts. With rows "Card 10" and "Card
            // 100", the text "Card 100 B" contains both, but `bar` is 8 and the first row drops
            // out. Rows that share the longest length are all kept as candidates.
            size_t bar = 0;
            for (int r = 0; r < count; r++)
                if (contains(name, table[r].name))
                    bar = std::max(bar, std::strlen(table[r].name));
            for (int r = 0; r < count; r++) {
                if (contains(name, table[r].name) && std::strlen(table[r].name) >= bar) {
                    result.names.push_back(table[r].name);
                    result.modules.push_back(table[r].module);
                }
            }
        }
        // A device whose class fits but which no row knows is still reported, as "UNKNOWN". One
        // let in only by "Non-VGA device" is dropped, since that class does not show it is of the
        // wanted kind.
        if (result.names.empty()) {
            if (nonVga)
                continue;
            result.names.push_back("UNKNOWN");
            result.modules.push_back("UNKNOWN");
        }
        results->push_back(result);
    }
}

int probePciText(PciProbeKind kind, std::vector<PciProbeResult> *results) {
    std::string text;
    // Cleared before the read, so a failed probe leaves an empty vector and not the results of an
    // earlier one.
    results->clear();
    if (!readKernelFile("/proc/pci", &text))
        return -1;
    parsePciText(text, kind, results);
    return int(results->size());
}

int probePci(PciProbeKind kind, std::vector<PciProbeResult> *results) {
    std::string text;
    // Only an unreadable file leads to the text probe; a readable list without a known card gives
    // 0.
    if (!readKernelFile("/proc/bus/pci/devices", &text))
        return probePciText(kind, results);
    results->clear();
    parsePciDevices(text, kind, results);
    return int(results->size());
}
