// Keymaps: one gzip-compressed container of precompiled keymaps, the keyboard
// menu, loading into the console entry by entry, and the keyboard file.
#include "i18n/keymaps.h"

#include "console.h"
#include "core/runstate.h"
#include "core/log.h"
#include "core/replacefile.h"
#include "core/windows.h"
#include "i18n/archive.h"
#include "i18n/translate.h"
#include "kickstart/kickstart.h"

#include <newt.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const uint32_t keymapMagic = 0x8B39C07F;
const int keyTypeSpecial = 2;  // KT_SPEC: never handed to the console
// A container cannot hold more keymaps than a menu can sensibly show; a
// larger count is a damaged header, not a reason to allocate gigabytes.
const uint32_t maxKeymaps = 4096;

struct KeymapIndexEntry {
    uint32_t size;
    char name[40];
};
static_assert(sizeof(KeymapIndexEntry) == 44, "index rows are 44 bytes");

struct KeymapDefault {
    const char *language;
    const char *keymap;
};

const KeymapDefault keymapDefaults[] = {
    {"de", "de-latin1"}, {"fi", "fi-latin1"}, {"se", "se-latin1"},
    {"no", "no-latin1"}, {"cs", "cz-lat2"},   {"tr", "trq"},
    {nullptr, nullptr},
};

// Reads exactly `length` bytes; otherwise false with `why` saying what
// stopped the read (errno is cleared first, so an older error cannot show).
bool readExact(gzFile stream, void *buffer, size_t length, std::string *why) {
    if (length == 0)
        return true;
    errno = 0;
    if (gzread(stream, buffer, static_cast<unsigned>(length)) == static_cast<int>(length))
        return true;
    *why = gzipReadFailure(stream, errno);
    return false;
}

}  // namespace

// A keymap that cannot be read whole is not loaded at all: the log says why
// and so does a window, since the keyboard then stays as it was.
static int keymapUnreadable(const char *text, const std::string &reason) {
    std::string message = errorReasonText(text, reason);
    logLine("%s", message.c_str());
    showErrorReason(text, reason);
    return 1;
}

int loadKeymapIntoConsole(gzFile stream) {
    uint32_t magic;
    std::string why;
    if (!readExact(stream, &magic, sizeof magic, &why))
        return keymapUnreadable("failed to read kmap magic: %s", why);
    if (magic != keymapMagic) {
        logLine("bad magic for keymap!");
        errorWindow("bad magic for keymap!");
        return 1;
    }
    uint32_t present[256];
    if (!readExact(stream, present, sizeof present, &why))
        return keymapUnreadable("failed to read keymap header: %s", why);

    // Every table is read before the first entry reaches the console, so a
    // container that ends inside the map leaves the keyboard as it was
    // rather than half the new map over the old one.
    struct Table {
        int number;
        uint16_t keys[128];
    };
    std::vector<Table> tables;
    for (int t = 0; t < 256; t++) {
        if (!present[t])
            continue;
        tables.push_back({t, {}});
        if (!readExact(stream, tables.back().keys, sizeof tables.back().keys, &why))
            return keymapUnreadable("failed to read keymap data: %s", why);
    }

    // Test mode reads and checks the keymap but leaves the console alone.
    if (!testing) {
        int console = qnconsole::open("/dev/console", O_RDWR);
        if (console < 0) {
            logLine("failed to open /dev/console: %s", std::strerror(errno));
            return 1;
        }
        for (const Table &table : tables) {
            for (int k = 0; k < 128; k++) {
                if ((table.keys[k] >> 8) == keyTypeSpecial)
                    continue;
                if (qnconsole::setKeymapEntry(console, static_cast<unsigned char>(table.number),
                                              static_cast<unsigned char>(k), table.keys[k])) {
                    logLine("keymap ioctl failed: %s", std::strerror(errno));
                    close(console);
                    return 1;
                }
            }
        }
        close(console);
    }
    logLine("loaded %d keymap tables", static_cast<int>(tables.size()));
    return 0;
}

int selectKeyboard(std::string *keymapName) {
    std::string preselect = keymapName && !keymapName->empty() ? *keymapName : "";
    if (preselect.empty()) {
        const char *lang = std::getenv("LANG");
        preselect = "us";
        for (const KeymapDefault *row = keymapDefaults; row->language; row++)
            if (lang && std::strcmp(lang, row->language) == 0)
                preselect = row->keymap;
    }

    // Test mode reads the container from the current directory.
    const char *path = testing ? "keymaps.gz" : "/etc/keymaps.gz";
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    gzFile stream = fd < 0 ? nullptr : gzdopen(fd, "rb");
    if (!stream) {
        if (fd >= 0)
            close(fd);
        showSystemError("cannot open /etc/keymaps.gz: %s");
        return 1;
    }

    uint32_t header[2];
    std::string why;
    if (!readExact(stream, header, sizeof header, &why)) {
        showErrorReason("failed to read keymaps header: %s", why);
        gzclose(stream);
        return 1;
    }
    uint32_t count = header[1];
    logLine("%u keymaps are available", static_cast<unsigned>(count));
    std::vector<KeymapIndexEntry> index;
    if (count > maxKeymaps)
        why = formatText("the header announces %u keymaps", static_cast<unsigned>(count));
    else
        index.resize(count);
    if (count > maxKeymaps ||
        !readExact(stream, index.data(), index.size() * sizeof index[0], &why)) {
        showErrorReason("failed to read keymap information: %s", why);
        gzclose(stream);
        return 1;
    }
    std::vector<std::string> names;
    for (const KeymapIndexEntry &row : index)
        names.emplace_back(row.name, strnlen(row.name, sizeof row.name));

    int chosen = -1;
    if (kickstartKind != KS_NONE) {
        int argc;
        char **argv;
        if (kickstartFindCommand(KS_CMD_KEYBOARD, nullptr, &argc, &argv) == 0) {
            if (argc < 2) {
                logLine("no argument passed to keyboard kickstart command");
            } else {
                for (uint32_t i = 0; i < count; i++)
                    if (names[i] == argv[1])
                        chosen = static_cast<int>(i);
                if (chosen < 0)
                    messageWindow(translateText("Kickstart Error"), translateText("Ok"),
                                  "Bad keymap name %s passed to kickstart command.", argv[1]);
            }
        }
    }

    if (chosen < 0) {
        int choice = 0;
        std::vector<char *> items;
        for (uint32_t i = 0; i < count; i++) {
            items.push_back(const_cast<char *>(names[i].c_str()));
            if (names[i] == preselect)
                choice = static_cast<int>(i);
        }
        items.push_back(nullptr);
        if (screenIsOpen())
            newtWinMenu(const_cast<char *>(translateText("Keyboard Type")),
                        const_cast<char *>(translateText("What type of keyboard do you have?")),
                        40, 5, 5, 8, items.data(), &choice,
                        const_cast<char *>(translateText("Ok")), static_cast<char *>(nullptr));
        if (count == 0) {
            gzclose(stream);
            return 1;
        }
        chosen = choice;
    }
    const std::string &name = names[chosen];
    logLine("using keymap %s", name.c_str());

    // Blobs are read whole to pass them; any size is skipped piece by piece.
    std::vector<char> buffer(16384);
    for (int i = 0; i < chosen; i++) {
        uint32_t left = index[i].size;
        while (left > 0) {
            uint32_t piece = left < buffer.size() ? left : static_cast<uint32_t>(buffer.size());
            if (!readExact(stream, buffer.data(), piece, &why)) {
                gzclose(stream);
                // The size is the container's own 32-bit word: never shown
                // as a negative number.
                std::string text = formatText("error reading %u bytes from file: %%s",
                                              static_cast<unsigned>(index[i].size));
                return keymapUnreadable(text.c_str(), why);
            }
            left -= piece;
        }
    }

    int rc = loadKeymapIntoConsole(stream);
    gzclose(stream);
    writeKeyboardConfig("/tmp", name.c_str());
    if (keymapName)
        *keymapName = name;
    return rc;
}

int writeKeyboardConfig(const char *directory, const char *keymapName) {
    if (testing || !keymapName)
        return 0;
    // The second stage reads it: whole, or the file that was there stays.
    ReplacementFile file;
    FILE *f = file.open(std::string(directory) + "/keyboard") ? file.stream() : nullptr;
    if (!f) {
        showSystemError("failed to create keyboard configuration: %s");
        return 0;
    }
    if (std::fprintf(f, "KEYTABLE=%s\n", keymapName) < 0 || !file.commit())
        showSystemError("failed to write keyboard configuration: %s");

    const size_t suffix = std::strlen("/etc/sysconfig");
    std::string dir(directory);
    if (dir.size() >= suffix) {
        std::string root = dir.substr(0, dir.size() - suffix);
        pid_t child = fork();
        if (child == 0) {
            if (chroot(root.empty() ? "/" : root.c_str()) != 0 || chdir("/") != 0)
                _exit(0);
            execl("/bin/sh", "/bin/sh", "-c",
                  "/usr/bin/dumpkeys > /etc/sysconfig/console/default.kmap 2>/dev/null",
                  static_cast<char *>(nullptr));
            _exit(0);
        }
        if (child > 0) {
            int status;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    return 0;
}

int readKeyboardConfig(const char *directory, std::string *keymapName) {
    std::string path = std::string(directory) + "/keyboard";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) {
        logLine("failed to read keyboard configuration (proably ok)");
        keymapName->clear();
        return 0;
    }
    char line[256];
    char *got = std::fgets(line, 255, f);
    std::fclose(f);
    if (!got) {
        showSystemError("empty keyboard configuration file");
        return 1;
    }
    if (std::strncmp(line, "KEYTABLE=", 9) != 0) {
        showSystemError("unrecognized entry in keyboard configuration file");
        return 1;
    }
    std::string value(line);
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    if (!value.empty() && value.back() == '"')
        value.pop_back();
    size_t equals = value.find('=');
    size_t dot = value.rfind('.');
    if (dot != std::string::npos && dot > equals)
        value.erase(dot);
    size_t slash = value.rfind('/');
    size_t start = (slash != std::string::npos && slash > equals) ? slash + 1 : equals + 1;
    // A quoted name without a directory keeps no opening quote either.
    if (start < value.size() && value[start] == '"')
        start++;
    *keymapName = value.substr(start);
    return 0;
}
