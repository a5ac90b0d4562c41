// Translation keys and sets, and the keymap container.
#include "core/log.h"
#include "core/runflags.h"
#include "i18n/keymaps.h"
#include "i18n/translate.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

using qntest::readFile;
using qntest::TempDir;
using qntest::writeFile;

namespace {

TEST(TranslationKey, WorkedOutByHand) {
    struct Case {
        std::string text;
        uint32_t key;
    } cases[] = {
        {"Ok", 0x00BA2402},     // S = 0x4F + 0x6B, X = 0x4F ^ 0x6B, n = 2
        {"Error", 0x020A5805},  // S = 0x20A, X = 0x58, n = 5
        {"Back", 0x01712B04},   // S = 0x171, X = 0x2B, n = 4
        {"", 0},
        {"\xe9", 0xFFE9E901},  // a byte above 127 counts as -23
        {"\x80\x80", 0xFF000002},
    };
    for (const Case &c : cases)
        EXPECT_EQ(translationKey(c.text.data(), c.text.size()), c.key) << c.text;
    std::string long300(300, 'a');
    EXPECT_EQ(translationKey(long300.data(), long300.size()) & 0xff, 44u);
}

class InDirectory {
public:
    explicit InDirectory(const std::string &path) : previous_(getcwd(nullptr, 0)) {
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~InDirectory() {
        EXPECT_EQ(chdir(previous_), 0);
        std::free(previous_);
    }

private:
    char *previous_;
};

std::string sample(const std::string &name) { return qntest::sharePath("installer/" + name); }

TEST(TranslationSets, LoadedSetTranslatesAndEnglishLeavesTextsAlone) {
    TempDir dir;
    InDirectory in(dir.path());
    setInstallerTestMode(1);
    ASSERT_EQ(qntest::runCommand("cp " + qntest::shellQuote(sample("install1.tr")) + " .").status, 0);

    unsetenv("LANG");
    loadTranslations(1);
    EXPECT_STREQ(translateText("Back"), "Back");

    setenv("LANG", "fr", 1);
    loadTranslations(1);
    EXPECT_STREQ(translateText("Back"), "Retour");
    EXPECT_STREQ(translateText("Choose a Language"), "Choix de la langue");
    EXPECT_STREQ(translateText("A text nobody translated"), "A text nobody translated");
    // The set's scratch copy is gone again.
    EXPECT_FALSE(qntest::fileExists(dir / "translation"));

    setenv("LANG", "en", 1);
    loadTranslations(1);
    EXPECT_STREQ(translateText("Back"), "Back");

    // A language the set lacks: a window (standard error without a screen)
    // and English.
    setenv("LANG", "xx", 1);
    testing::internal::CaptureStderr();
    loadTranslations(1);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Cannot get translation file xx1.tr.\n"), std::string::npos) << said;
    EXPECT_STREQ(translateText("Back"), "Back");

    // A missing set: one window, then English.
    unlink("install1.tr");
    setenv("LANG", "fr", 1);
    testing::internal::CaptureStderr();
    loadTranslations(1);
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "Error: Cannot open install1.tr: No such file or directory. Installation "
                    "will proceed in English.\n");
    unsetenv("LANG");
    setInstallerTestMode(0);
}

// A keymap container of two maps whose second holds a special entry.
std::string keymapContainer(bool badMagic) {
    auto word = [](uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
    auto blob = [&](uint16_t first, bool special) {
        std::string b = word(badMagic ? 0x12345678 : 0x8B39C07F);
        for (int t = 0; t < 256; t++)
            b += word(t == 0 || t == 3 ? 1 : 0);
        for (int t = 0; t < 2; t++)
            for (uint16_t k = 0; k < 128; k++) {
                uint16_t v = static_cast<uint16_t>(first + k);
                if (special && k == 28)
                    v = 0x0201;
                b.append(reinterpret_cast<const char *>(&v), 2);
            }
        return b;
    };
    std::string first = blob(0x0100, false), second = blob(0x0b00, true);
    std::string out = word(0) + word(2);
    auto row = [&](const std::string &blobData, const char *name) {
        std::string r = word(static_cast<uint32_t>(blobData.size()));
        std::string padded(name);
        padded.resize(40, '\0');
        return r + padded;
    };
    out += row(first, "us") + row(second, "de-latin1") + first + second;
    return out;
}

TEST(Keymaps, ChosenMapLoadsEntryByEntrySkippingSpecialKeys) {
    TempDir dir;
    InDirectory in(dir.path());
    writeFile(dir / "keymaps", keymapContainer(false));
    ASSERT_EQ(qntest::runCommand("gzip -c keymaps > keymaps.gz").status, 0);
    setenv("QN_CONSOLE_RECORD", (dir / "console").c_str(), 1);

    // Real mode loads through the console layer, which only records here.
    setInstallerTestMode(0);
    gzFile stream = gzopen("keymaps.gz", "rb");
    char skip[8 + 88 + 1284 + 256];
    ASSERT_EQ(gzread(stream, skip, sizeof skip), static_cast<int>(sizeof skip));
    EXPECT_EQ(loadKeymapIntoConsole(stream), 0);
    gzclose(stream);
    std::string record = readFile(dir / "console");
    EXPECT_EQ(record.rfind("open /dev/console\nKDSKBENT 0 0 2816\n", 0), 0u) << record.substr(0, 80);
    EXPECT_EQ(record.find("KDSKBENT 0 28 "), std::string::npos);
    EXPECT_NE(record.find("KDSKBENT 3 127 2943\n"), std::string::npos);
    unlink((dir / "console").c_str());

    writeFile(dir / "bad", keymapContainer(true));
    ASSERT_EQ(qntest::runCommand("gzip -c bad > bad.gz").status, 0);
    stream = gzopen("bad.gz", "rb");
    ASSERT_EQ(gzread(stream, skip, 8 + 88), 8 + 88);
    EXPECT_EQ(loadKeymapIntoConsole(stream), 1);
    gzclose(stream);
    EXPECT_FALSE(qntest::fileExists(dir / "console"));
    unsetenv("QN_CONSOLE_RECORD");
}

TEST(Keymaps, ADamagedContainerSaysWhatStoppedTheRead) {
    TempDir dir;
    InDirectory in(dir.path());
    setInstallerTestMode(1);
    std::string good = keymapContainer(false);
    writeFile(dir / "whole", good);
    std::string gzipped = qntest::runCommand("gzip -c whole").output;
    auto countOf = [&](uint32_t n) {
        return good.substr(0, 4) + std::string(reinterpret_cast<const char *>(&n), 4) +
               good.substr(8);
    };
    // The first map's size in the index, for a choice of the second.
    auto firstSizeOf = [&](uint32_t n) {
        return good.substr(0, 8) + std::string(reinterpret_cast<const char *>(&n), 4) +
               good.substr(12);
    };
    struct Case {
        const char *name;
        std::string file;  // keymaps.gz as it lies in the directory
        std::string window;
        std::string logged = "";   // a line of the log
        const char *chosen = nullptr;
    } cases[] = {
        {"header cut short", good.substr(0, 5),
         "Error: failed to read keymaps header: unexpected end of file\n"},
        {"index cut short", good.substr(0, 8 + 44 + 10),
         "Error: failed to read keymap information: unexpected end of file\n"},
        {"gzip stream cut short", gzipped.substr(0, 40),
         "Error: failed to read keymaps header: unexpected end of file\n"},
        {"a count no container holds", countOf(5000),
         "Error: failed to read keymap information: the header announces 5000 keymaps\n"},
        // Counts and sizes are the container's unsigned words, never shown
        // as negative numbers.
        {"a count past the largest signed one", countOf(0xFFFFFFF0u),
         "Error: failed to read keymap information: the header announces 4294967280 keymaps\n",
         "* 4294967280 keymaps are available\n"},
        {"a map size past the largest signed one", firstSizeOf(0xFFFFFFF0u),
         "Error: error reading 4294967280 bytes from file: unexpected end of file\n",
         "* error reading 4294967280 bytes from file: unexpected end of file\n", "de-latin1"},
    };
    logOpen(1);
    for (const Case &c : cases) {
        writeFile(dir / "keymaps.gz", c.file);
        // An error number left over from earlier work must not show.
        errno = ENODEV;
        std::string chosen = c.chosen ? c.chosen : "";
        testing::internal::CaptureStderr();
        EXPECT_EQ(selectKeyboard(c.chosen ? &chosen : nullptr), 1) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.window) << c.name;
    }
    logClose();
    std::string log = readFile(dir / "debug.log");
    for (const Case &c : cases)
        if (!c.logged.empty())
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
    setInstallerTestMode(0);
}

// A container of three maps of 60 tables each, as large as real ones: every
// map spans a 16 KB boundary of the inflated stream. Its values come from a
// small generator, so that the gzip stream is about as long as the data.
struct LargeContainer {
    std::string data;
    size_t chosenStart = 0, chosenEnd = 0;  // the second map's blob
    size_t chosenEntries = 0;               // its entries that reach the console
};

LargeContainer largeKeymapContainer() {
    auto word = [](uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
    uint32_t seed = 12345;
    LargeContainer out;
    std::vector<std::string> blobs;
    for (int map = 0; map < 3; map++) {
        std::string b = word(0x8B39C07F);
        for (int t = 0; t < 256; t++)
            b += word(t < 60 ? 1 : 0);
        for (int t = 0; t < 60; t++)
            for (int k = 0; k < 128; k++) {
                seed = seed * 1103515245u + 12345u;
                auto v = static_cast<uint16_t>(seed >> 12);
                if ((v >> 8) == 2)
                    v = static_cast<uint16_t>(v & 0xff);  // no special keys: all are loaded
                b.append(reinterpret_cast<const char *>(&v), 2);
            }
        blobs.push_back(b);
    }
    out.data = word(0) + word(3);
    const char *names[] = {"us", "de-latin1", "fr-latin1"};
    for (int map = 0; map < 3; map++) {
        std::string name(names[map]);
        name.resize(40, '\0');
        out.data += word(static_cast<uint32_t>(blobs[map].size())) + name;
    }
    out.chosenStart = out.data.size() + blobs[0].size();
    out.chosenEnd = out.chosenStart + blobs[1].size();
    out.chosenEntries = 60 * 128;
    for (const std::string &b : blobs)
        out.data += b;
    return out;
}

size_t keymapEntriesRecorded(const std::string &record) {
    size_t count = 0;
    for (size_t at = record.find("KDSKBENT "); at != std::string::npos;
         at = record.find("KDSKBENT ", at + 1))
        count++;
    return count;
}

// A container that ends inside the chosen map, wherever it ends: no entry of
// the map reaches the console (never the tables before the cut over the old
// map), and a window says why. Cut at every 16 KB of the inflated data (gzip
// then reports a clean end) and of the gzip stream itself.
TEST(Keymaps, AMapIsLoadedWholeOrNotAtAll) {
    TempDir dir;
    InDirectory in(dir.path());
    LargeContainer container = largeKeymapContainer();
    writeFile(dir / "whole", container.data);
    std::string gzipped = qntest::runCommand("gzip -c whole").output;
    ASSERT_GT(gzipped.size(), container.chosenEnd / 2);
    struct Cut {
        std::string what, file;
    };
    std::vector<Cut> cuts;
    for (size_t at = 16384; at < container.data.size(); at += 16384) {
        writeFile(dir / "cut", container.data.substr(0, at));
        cuts.push_back({"inflated data cut at " + std::to_string(at),
                        qntest::runCommand("gzip -c cut").output});
    }
    for (size_t at = 16384; at < gzipped.size(); at += 16384)
        cuts.push_back({"gzip stream cut at " + std::to_string(at), gzipped.substr(0, at)});
    cuts.push_back({"whole", gzipped});

    setenv("QN_CONSOLE_RECORD", (dir / "console").c_str(), 1);
    setInstallerTestMode(0);
    size_t whole = 0, refused = 0;
    for (const Cut &c : cuts) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "keymaps.gz", c.file);
        unlink((dir / "console").c_str());
        // Opened on a descriptor, as the keyboard step opens it.
        gzFile stream = gzdopen(open("keymaps.gz", O_RDONLY | O_CLOEXEC), "rb");
        ASSERT_NE(stream, nullptr);
        std::vector<char> before(container.chosenStart);
        if (gzread(stream, before.data(), static_cast<unsigned>(before.size())) !=
            static_cast<int>(before.size())) {
            gzclose(stream);
            continue;  // cut before the chosen map
        }
        testing::internal::CaptureStderr();
        int rc = loadKeymapIntoConsole(stream);
        std::string window = testing::internal::GetCapturedStderr();
        gzclose(stream);
        std::string record = qntest::fileExists(dir / "console") ? readFile(dir / "console") : "";
        if (rc == 0) {
            whole++;
            EXPECT_EQ(keymapEntriesRecorded(record), container.chosenEntries);
            EXPECT_EQ(window, "");
        } else {
            refused++;
            EXPECT_EQ(keymapEntriesRecorded(record), 0u) << record.substr(0, 200);
            EXPECT_EQ(window, "Error: failed to read keymap data: unexpected end of file\n");
        }
    }
    // Cuts inside the map of both kinds, and the whole container.
    EXPECT_GE(refused, 2u);
    EXPECT_GE(whole, 1u);
    unsetenv("QN_CONSOLE_RECORD");

    // The keyboard step says so too, as it does for a cut before the map.
    setInstallerTestMode(1);
    struct Step {
        size_t length;
        std::string window;
    } steps[] = {
        {container.chosenEnd - 1000, "Error: failed to read keymap data: unexpected end of file\n"},
        {container.chosenStart - 1000,
         "Error: error reading 16388 bytes from file: unexpected end of file\n"},
    };
    for (const Step &step : steps) {
        writeFile(dir / "cut", container.data.substr(0, step.length));
        ASSERT_EQ(qntest::runCommand("gzip -c cut > keymaps.gz").status, 0);
        std::string chosen = "de-latin1";
        testing::internal::CaptureStderr();
        EXPECT_EQ(selectKeyboard(&chosen), 1) << step.length;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), step.window) << step.length;
    }
    setInstallerTestMode(0);
}

TEST(KeyboardFile, WrittenOutsideTestModeAndReadBackByItsRules) {
    TempDir dir;
    setInstallerTestMode(1);
    writeKeyboardConfig(dir.path().c_str(), "us");
    EXPECT_FALSE(qntest::fileExists(dir / "keyboard"));
    setInstallerTestMode(0);
    writeKeyboardConfig(dir.path().c_str(), "de-latin1");
    EXPECT_EQ(readFile(dir / "keyboard"), "KEYTABLE=de-latin1\n");

    struct Case {
        std::string line;
        int result;
        std::string name;
    } cases[] = {
        {"KEYTABLE=de-latin1\n", 0, "de-latin1"},
        {"KEYTABLE=\"/usr/lib/kbd/keymaps/i386/qwertz/de-latin1.kmap.gz\"\n", 0, "de-latin1.kmap"},
        {"KEYTABLE=us.map\n", 0, "us"},
        {"KEYTABLE=\"fr\"\n", 0, "fr"},
        {"KEYMAP=us\n", 1, ""},
        {"", 1, ""},
    };
    for (const Case &c : cases) {
        writeFile(dir / "keyboard", c.line);
        std::string name = "unchanged";
        testing::internal::CaptureStderr();
        EXPECT_EQ(readKeyboardConfig(dir.path().c_str(), &name), c.result) << c.line;
        testing::internal::GetCapturedStderr();
        if (c.result == 0)
            EXPECT_EQ(name, c.name) << c.line;
    }
    unlink((dir / "keyboard").c_str());
    std::string name = "unchanged";
    EXPECT_EQ(readKeyboardConfig(dir.path().c_str(), &name), 0);
    EXPECT_EQ(name, "");
}

// The keyboard file (read by the second stage) and the installed system's
// language settings on a full disk: the failure is told, and the file that
// was there stays whole, or none is left.
TEST(SettingsFiles, AFullDiskLeavesTheOldFileOrNone) {
    struct Case {
        const char *file;  // below the disk
        std::function<int(const std::string &disk)> write;
        int result;
        const char *said;  // on standard error, or "" for a log line only
    } cases[] = {
        {"keyboard",
         [](const std::string &d) { return writeKeyboardConfig(d.c_str(), "de-latin1"); }, 0,
         "Error: failed to write keyboard configuration: No space left on device\n"},
        {"etc/sysconfig/i18n",
         [](const std::string &d) { return writeLanguageConfig(d.c_str()); }, 1, ""},
    };
    setInstallerTestMode(0);
    setenv("LANG", "pt", 1);
    for (const Case &c : cases) {
        qntest::expectOldFileOrNone(c.file, [&](const std::string &directory) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(c.write(directory), c.result);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        });
    }
    unsetenv("LANG");
}

TEST(LanguageConfig, WritesTheSettingsAndCopiesFontAndMapThroughTheRootsShell) {
    TempDir root;
    setInstallerTestMode(0);
    ASSERT_EQ(qntest::runCommand("mkdir -p " + root.path() + "/etc/sysconfig/console " +
                                 root.path() + "/bin")
                  .status,
              0);
    writeFile(root / "bin/cp", "#!/bin/sh\necho \"$@\" >> " + (root / "cp.log") + "\n", 0755);

    setenv("LANG", "de", 1);
    EXPECT_EQ(writeLanguageConfig(root.path().c_str()), 0);
    EXPECT_EQ(readFile(root / "etc/sysconfig/i18n"),
              "LANG=de\nLINGUAS=de\nLC_ALL=de_DE\nSYSFONT=lat0-sun16\nSYSFONTACM=iso15\n");
    std::string copies = readFile(root / "cp.log");
    EXPECT_NE(copies.find("-f " + root.path() + "/usr/lib/kbd/consolefonts/lat0-sun16.psf.gz " +
                          root.path() + "/etc/sysconfig/console/"),
              std::string::npos)
        << copies;

    setenv("LANG", "pt", 1);
    EXPECT_EQ(writeLanguageConfig(root.path().c_str()), 0);
    EXPECT_EQ(readFile(root / "etc/sysconfig/i18n"), "LANG=pt\nLINGUAS=pt\n");

    unsetenv("LANG");
    EXPECT_EQ(writeLanguageConfig(root.path().c_str()), 1);
    setInstallerTestMode(1);
    setenv("LANG", "de", 1);
    EXPECT_EQ(writeLanguageConfig(root.path().c_str()), 1);
    unsetenv("LANG");
    setInstallerTestMode(0);
}

}  // namespace
