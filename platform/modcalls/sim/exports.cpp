// The simulated kernel's exported symbols and log. The i386 build exports the
// kernel layer of platform/linux22 (see layerexports.cpp); names that the
// layer does not have (an extra --ksymtab file) get small trampolines that
// log the call and return 0. Elsewhere every export gets a made-up address
// in the kernel's text.
#include "exports.h"

#if defined(SIMKERNEL_LAYER)
#include "guard.h"
#include "machine.h"
#endif

#include <zlib.h>

#include <signal.h>
#include <sys/mman.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace simkernel {

// ------------------------------------------------------------------- the log

namespace {
// Null until openLog succeeds; while it is null, logText and logEvent do nothing.
FILE *logFile = nullptr;
// Whether the last byte written ended a line. Module text may stop in mid-line, and logEvent needs
// to know.
bool atLineStart = true;
}  // namespace

// Appends to an existing log and closes the one open before. When the file cannot be opened,
// logging is simply off.
void openLog(const std::string &path) {
    if (logFile)
        fclose(logFile);
    logFile = fopen(path.c_str(), "a");
}

void logText(const char *text, size_t length) {
    if (!logFile || length == 0)
        return;
    fwrite(text, 1, length, logFile);
    // Flushed at each write, so the text is in the file even if a module brings the process down
    // next.
    fflush(logFile);
    atLineStart = text[length - 1] == '\n';
}

void logEvent(const char *format, ...) {
    if (!logFile)
        return;
#if defined(SIMKERNEL_LAYER)
    // Text the layer has gathered is older than this event, so it is written first to keep the log
    // in order. This cannot recurse, since flushLayerLog uses logText only.
    flushLayerLog();
#endif
    // Ends an unfinished printk line, so that the event starts on a line of its own.
    if (!atLineStart)
        fputc('\n', logFile);
    fputs("simkernel: ", logFile);
    va_list args;
    va_start(args, format);
    vfprintf(logFile, format, args);
    va_end(args);
    fputc('\n', logFile);
    fflush(logFile);
    atLineStart = true;
}

// The result has 10 characters, "_R" and 8 zero-padded digits; an empty name, whose CRC-32 is 0,
// gives "_R00000000".
std::string versionSuffix(const std::string &name) {
    unsigned long crc = crc32(0L, reinterpret_cast<const Bytef *>(name.data()),
                              static_cast<uInt>(name.size()));
    char text[16];
    snprintf(text, sizeof text, "_R%08lx", crc & 0xffffffffUL);
    return text;
}

// --------------------------------------------------- what modules may call

#if defined(SIMKERNEL_LAYER)

// Modules are built for a 4-byte stack alignment; the simulation's own code
// realigns at every entry (the i386 build uses -mstackrealign).
#define KERNEL_ENTRY extern "C" __attribute__((force_align_arg_pointer, used))

namespace {

// Keeps the low 32 bits of the pointer, which is the whole address in the i386 builds that compile
// this.
uint32_t addressOf(const volatile void *p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// A name's place here is the index built into its trampoline's code, so entries are only appended.
std::vector<std::string> trampolineNames;

}  // namespace

// Where trampolines land: the index they pushed arrives as the ordinary stack argument and selects
// the name to log. The 0 becomes the module's return value.
KERNEL_ENTRY int sim_unimplemented(uint32_t index) {
    logEvent("unimplemented kernel function %s called",
             index < trampolineNames.size() ? trampolineNames[index].c_str() : "?");
    return 0;
}

namespace {

// push $index; call sim_unimplemented; add $4,%esp; ret
uint32_t makeTrampoline(const std::string &name) {
    static uint8_t *page = nullptr;
    // Starting at a full page makes the first call map one.
    static size_t used = 4096;
    const size_t length = 16;
    // A page holds 4096 / 16 = 256 trampolines. A full page stays mapped, because exported
    // addresses point into it.
    if (used + length > 4096) {
        void *p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return 0;
        page = static_cast<uint8_t *>(p);
        used = 0;
    }
    uint8_t *code = page + used;
    used += length;
    uint32_t index = static_cast<uint32_t>(trampolineNames.size());
    trampolineNames.push_back(name);
    uint32_t self = addressOf(code);
    // A call's operand counts from the end of the instruction. The push and the call take 5 bytes
    // each, hence self + 10: code at 0x1000 and a target at 0x3000 give 0x1ff6. A target below the
    // code works too, by 32-bit wraparound.
    uint32_t call = addressOf(reinterpret_cast<void *>(&sim_unimplemented)) - (self + 10);
    // The index and the distance are laid out low byte first. The code drops the pushed index from
    // the stack before it returns, and two no-ops fill the slot to 16 bytes.
    const uint8_t bytes[16] = {0x68, uint8_t(index), uint8_t(index >> 8), uint8_t(index >> 16),
                               uint8_t(index >> 24), 0xe8, uint8_t(call), uint8_t(call >> 8),
                               uint8_t(call >> 16), uint8_t(call >> 24), 0x83, 0xc4, 0x04, 0xc3,
                               0x90, 0x90};
    memcpy(code, bytes, sizeof bytes);
    return self;
}

}  // namespace

#endif

namespace {

struct BuiltIn {
    const char *name;
    const char *crc;               // empty: the checksum of the name
    const volatile void *address;  // what a module reaches when modules run
};

std::vector<BuiltIn> builtIns() {
#if defined(SIMKERNEL_LAYER)
    std::vector<BuiltIn> out;
    for (const LayerExport &e : layerExports())
        out.push_back({e.name, e.crc, e.address});
    return out;
#else
    return {{"printk", "", nullptr}, {"kmalloc", "", nullptr}, {"kfree", "", nullptr},
            {"memset", "", nullptr}, {"memcpy", "", nullptr},  {"jiffies", "", nullptr}};
#endif
}

// Where made-up exports live when modules do not run.
const uint32_t FAKE_TEXT = 0xc0100000;

// Takes either letter case; build() turns the digits into lower case afterwards.
bool isHexWord(const std::string &text) {
    if (text.size() != 8)
        return false;
    for (char c : text)
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace

// The table gets the name modules link against, the listing the plain name and its checksum even
// with `versions` off. With versions, "foo" and "1234abcd" give the export "foo_R1234abcd" and a
// listing line starting "foo 1234abcd".
void ExportTable::add(const std::string &name, uint32_t value, bool versions,
                      const std::string &crc, const char *backing) {
    std::string exported = name;
    if (versions)
        exported += crc.empty() ? versionSuffix(name) : "_R" + crc;
    table_.push_back({exported, value});
    listing_.push_back(name + " " + (crc.empty() ? versionSuffix(name).substr(2) : crc) + " " +
                       backing);
}

// Starts from empty lists, so it can be called again. After a false return the tables hold
// whatever was added before the bad line.
bool ExportTable::build(bool versions, const std::string &ksymtabPath, unsigned filler,
                        std::string *error) {
    table_.clear();
    listing_.clear();
    if (versions)
        table_.push_back({"Using_Versions", 1});

    // Layer functions on i386; names the layer lacks get trampolines there.
    auto nextValue = [this](const volatile void *real, const std::string &name) -> uint32_t {
#if defined(SIMKERNEL_LAYER)
        return real ? addressOf(real) : makeTrampoline(name);
#else
        (void)real;
        (void)name;
        // Made-up addresses are 16 bytes apart and follow the table's length, so each export must
        // be added before the next value is taken. The first is 0xc0100000, or 0xc0100010 when
        // "Using_Versions" fills entry 0.
        return FAKE_TEXT + 16 * static_cast<uint32_t>(table_.size());
#endif
    };
    const char *other = RUNS_MODULES ? "stub" : "made-up";

    std::set<std::string> known;
    for (const BuiltIn &b : builtIns()) {
        add(b.name, nextValue(b.address, b.name), versions, b.crc,
            RUNS_MODULES ? "layer" : "made-up");
        known.insert(b.name);
    }

    if (!ksymtabPath.empty()) {
        std::ifstream in(ksymtabPath);
        if (!in) {
            *error = ksymtabPath + ": " + strerror(errno);
            return false;
        }
        std::string line;
        for (int number = 1; std::getline(in, line); number++) {
            std::istringstream fields(line);
            std::string name, crc, extra;
            // Blank lines and lines whose first word begins with # are skipped, but still count in
            // `number` for error messages.
            if (!(fields >> name) || name[0] == '#')
                continue;
            // A missing checksum, one that is not 8 digits, and a third word all end the build.
            if (!(fields >> crc) || !isHexWord(crc) || (fields >> extra)) {
                *error = ksymtabPath + ":" + std::to_string(number) +
                         ": expected \"<name> <8 hexadecimal digits>\"";
                return false;
            }
            for (char &c : crc)
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            // The first owner of a name wins: one that is built in, or that came earlier in the
            // file, is passed over.
            if (known.insert(name).second)
                add(name, nextValue(nullptr, name), versions, crc, other);
        }
    }

    // Numbered from 00000, these only make the table longer. The name has at most 28 characters,
    // so it fits the buffer even for the largest index.
    for (unsigned i = 0; i < filler; i++) {
        char name[32];
        snprintf(name, sizeof name, "sim_filler_symbol_%05u", i);
        add(name, nextValue(nullptr, name), versions, "", other);
    }
    return true;
}

// ---------------------------------------------------------- running modules

#if defined(SIMKERNEL_LAYER)

bool callModule(uint32_t address, int *result, std::string *fault) {
    // The routine is called without arguments under the guard. If it faults, `*result` is not
    // assigned, so callers must look at the return value first.
    auto routine = reinterpret_cast<int (*)()>(static_cast<uintptr_t>(address));
    return runGuarded([&] { *result = routine(); }, fault);
}

#else

bool callModule(uint32_t, int *, std::string *fault) {
    *fault = "modules do not run on this host";
    return false;
}

#endif

}  // namespace simkernel
