// Translation sets, the language menu and the console font. Texts are found
// by a 32-bit key of their English bytes in a table sorted by key.
#include "i18n/translate.h"

#include "console.h"
#include "core/runstate.h"
#include "core/log.h"
#include "core/replacefile.h"
#include "core/windows.h"
#include "i18n/archive.h"
#include "i18n/translationkey.h"
#include "kickstart/kickstart.h"

#include <newt.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TranslationEntry {
    uint32_t key;
    // Bytes in the text, without the NUL added on loading.
    int16_t length;
    std::unique_ptr<char[]> text;  // stays at its address while the table moves
};

// Holds the records of all loaded sets together. translateText needs it sorted by key, so whatever
// adds records must sort again.
std::vector<TranslationEntry> translationTable;

// A null font means the console font is left alone; map is then null too, and callers test only
// font.
struct LanguageEntry {
    const char *displayName;
    const char *key;
    const char *font;
    const char *map;
    const char *locale;
};

// Row order is menu order, and row 0 is the default choice, so English must stay first.
const LanguageEntry languageTable[] = {
    {"English", "en", nullptr, nullptr, "en_US"},
    {"French", "fr", "lat0-sun16", "iso15", "fr_FR"},
    {"German", "de", "lat0-sun16", "iso15", "de_DE"},
    {"Hungarian", "hu", "lat2-sun16", "iso02", "hu_HU"},
    {"Icelandic", "is", "lat0-sun16", "iso15", "is_IS"},
    {"Italian", "it", "lat0-sun16", "iso15", "it_IT"},
    {"Norwegian", "no", "lat0-sun16", "iso15", "no_NO"},
    {"Romanian", "ro", "lat2-sun16", "iso02", "ro_RO"},
    {"Slovak", "sk", "lat2-sun16", "iso02", "sk_SK"},
    {"Russian", "ru", "Cyr_a8x16", "koi2alt", "ru_SU"},
    {"Ukrainian", "uk_UA", "RUSCII_8x16", "koi2alt", "uk_UA"},
};
const int languageCount = sizeof languageTable / sizeof languageTable[0];

// Matches the whole key: "fr" is found, "fr_FR" is not. A null key finds nothing.
const LanguageEntry *findLanguage(const char *key) {
    for (const LanguageEntry &row : languageTable)
        if (key && std::strcmp(row.key, key) == 0)
            return &row;
    return nullptr;
}

// Also frees the texts, so pointers obtained from translateText must not be used afterwards.
void freeTranslations() { translationTable.clear(); }

void setLanguage(const LanguageEntry &row) {
    // LANG gets the short key, not the locale: loadTranslationSet builds the member name from it
    // and writeLanguageConfig looks it up again.
    setenv("LANG", row.key, 1);
    setenv("LC_ALL", row.locale, 1);
    setenv("LINGUAS", row.key, 1);
}

// Loops because read may deliver less than asked. End of file before the full length is a failure;
// a length of 0 succeeds without reading.
bool readAll(int fd, void *buffer, size_t length) {
    char *at = static_cast<char *>(buffer);
    while (length > 0) {
        ssize_t n = read(fd, at, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Bounds the pair buffer at 2048 * 4 = 8192 bytes, whatever count a font file claims.
const unsigned maxFontPairs = 2048;

}  // namespace

// Uses the same function as mkinstdata, so that keys computed here match those stored in the
// archives.
uint32_t translationKey(const char *text, size_t length) {
    return computeTranslationKey(text, length);
}

int compareTranslationKeys(const void *a, const void *b) {
    uint32_t ka = static_cast<const TranslationEntry *>(a)->key;
    uint32_t kb = static_cast<const TranslationEntry *>(b)->key;
    // Compares instead of subtracting, since the difference of two 32-bit keys may not fit in an
    // int.
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

// Falls back to the argument itself, so callers can show the result either way. A translation
// found belongs to the table and must not be freed.
const char *translateText(const char *text) {
    if (translationTable.empty() || !text)
        return text;
    uint32_t key = translationKey(text, std::strlen(text));
    // Searches the half-open range [low, high). With keys 10, 20 and 30, looking for 25 goes to
    // 20, then 30, then leaves an empty range and returns the English text.
    size_t low = 0, high = translationTable.size();
    while (low < high) {
        size_t mid = low + (high - low) / 2;
        uint32_t k = translationTable[mid].key;
        if (k == key)
            return translationTable[mid].text.get();
        if (k < key)
            low = mid + 1;
        else
            high = mid;
    }
    return text;
}

// Adds one set to the table, or empties the table when the language is English or unset. If the
// archive or member can't be read, the user is told and the table stays as it was.
void loadTranslationSet(int setNumber, const char *archivePath) {
    const char *lang = std::getenv("LANG");
    if (!lang || std::strcmp(lang, "en") == 0) {
        freeTranslations();
        return;
    }

    std::string path = archivePath ? archivePath
                                   : formatText(testing ? "install%d.tr" : "/etc/install%d.tr",
                                                setNumber);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        messageWindow("Error", "Ok", "Cannot open %s: %s. Installation will proceed in English.",
                      path.c_str(), std::strerror(errno));
        return;
    }

    // Test mode leaves the machine's /tmp alone.
    const char *scratch = testing ? "translation" : "/tmp/translation";
    // For LANG "fr" and set 1 this is "fr1.tr".
    std::string member = formatText("%s%d.tr", lang, setNumber);
    int rc = extractArchiveMember(fd, member.c_str(), scratch, true);
    close(fd);
    // Checks for the file as well as the return code, because the next step depends on it being
    // there.
    if (rc || access(scratch, R_OK) != 0) {
        messageWindow("Error", "Ok", "Cannot get translation file %s.\n", member.c_str());
        return;
    }

    int in = open(scratch, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        messageWindow("Error", "Ok", "Failed to open /tmp/translation: %s\n",
                      std::strerror(errno));
        unlink(scratch);
        return;
    }
    // The normal end is a failed key read after the last record. A record cut short ends the loop
    // as well, and the complete ones before it are kept.
    for (;;) {
        unsigned char keyBytes[4], lengthBytes[2];
        if (!readAll(in, keyBytes, 4) || !readAll(in, lengthBytes, 2))
            break;
        // Puts the bytes together high byte first, independent of the host. The casts keep the
        // shift by 24 out of signed int.
        uint32_t key = (uint32_t(keyBytes[0]) << 24) | (uint32_t(keyBytes[1]) << 16) |
                       (uint32_t(keyBytes[2]) << 8) | keyBytes[3];
        auto length = static_cast<int16_t>((lengthBytes[0] << 8) | lengthBytes[1]);
        if (length < 0)
            break;  // a text over 32767 bytes cannot be a record
        // One byte more than the record holds, for the NUL that translateText's callers rely on. A
        // length of 0 gives an empty string.
        std::unique_ptr<char[]> text(new char[length + 1]);
        if (!readAll(in, text.get(), static_cast<size_t>(length)))
            break;
        text[length] = '\0';
        translationTable.push_back({key, length, std::move(text)});
    }
    close(in);
    unlink(scratch);
    // Sorts the whole table, since records of earlier sets are already in it. Stable sorting keeps
    // equal keys in the order they were loaded.
    std::stable_sort(translationTable.begin(), translationTable.end(),
                     [](const TranslationEntry &a, const TranslationEntry &b) {
                         return a.key < b.key;
                     });
}

// Counts down, so 3 loads sets 3, 2 and 1, and 0 loads none. The table isn't cleared first;
// selectLanguage does that, or old records would remain among the new.
void loadTranslations(int setNumber) {
    for (int n = setNumber; n >= 1; n--)
        loadTranslationSet(n, nullptr);
}

// Returns 1 if the font can't be read in full. Failed console calls are only logged and still give
// 0, as does test mode, which does nothing.
int loadConsoleFont(const char *fontName) {
    if (testing)
        return 0;
    int fd = open("/etc/fonts.cgz", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        messageWindow("Error", "Ok", "Cannot open fonts: %s", std::strerror(errno));
        return 1;
    }
    int rc = extractArchiveMember(fd, fontName, "/tmp/font", true);
    close(fd);
    if (rc || access("/tmp/font", R_OK) != 0)
        return 1;

    int in = open("/tmp/font", O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 1;
    // 256 glyphs of 32 bytes, the size fontMember writes.
    std::vector<unsigned char> glyphs(8192);
    unsigned short screenMap[256];
    unsigned short pairCount = 0;
    // && keeps the reads in file order and stops at the first that fails.
    bool good = readAll(in, glyphs.data(), glyphs.size()) &&
                readAll(in, screenMap, sizeof screenMap) &&
                readAll(in, &pairCount, sizeof pairCount);
    unsigned count = pairCount;
    if (good && count > maxFontPairs) {
        logLine("font %s has %u unicode pairs; using the first %u", fontName, count,
                maxFontPairs);
        count = maxFontPairs;
    }
    std::vector<unsigned short> pairs(2 * count);
    // A pair is two 16-bit values, hence 4 bytes: 95 pairs take 380.
    if (good && count)
        good = readAll(in, pairs.data(), 4 * count);
    close(in);
    if (!good) {
        logLine("font %s is incomplete", fontName);
        return 1;
    }

    // The console is first touched here, with all data read, so an incomplete file leaves it
    // unchanged. The Unicode map must be cleared before the new pairs are loaded.
    if (qnconsole::loadFont(1, glyphs.data(), glyphs.size()))
        logLine("PIO_FONT failed: %s", std::strerror(errno));
    if (qnconsole::clearUnicodeMap(1))
        logLine("PIO_UNIMAPCLR failed: %s", std::strerror(errno));
    if (qnconsole::loadUnicodeMap(1, pairs.data(), count))
        logLine("PIO_UNIMAP failed: %s", std::strerror(errno));
    if (qnconsole::loadScreenMap(1, screenMap))
        logLine("PIO_UNISCRNMAP failed: %s", std::strerror(errno));
    // G0 to the user map, so the new font's characters show.
    if (write(2, "\033(K", 3) != 3)
        logLine("cannot switch the console character set: %s", std::strerror(errno));
    return 0;
}

// A usable kickstart lang command decides without a menu. If it is missing, has no argument or
// names an unknown language, control falls through to the menu. Clearing the table first means the
// menu's texts come out in English.
int selectLanguage() {
    freeTranslations();

    if (kickstartKind != KS_NONE) {
        int argc;
        char **argv;
        if (kickstartFindCommand(KS_CMD_LANG, nullptr, &argc, &argv) == 0) {
            if (argc < 2) {
                logLine("the kickstart lang command has no argument");
            } else if (const LanguageEntry *row = findLanguage(argv[1])) {
                if (std::strcmp(row->key, "en") == 0)
                    return 0;
                setLanguage(*row);
                loadTranslations(1);
                return 0;
            } else {
                logLine("unknown language %s", argv[1]);
            }
        }
    }

    const char *lang = std::getenv("LANG");
    // Preselects the current language; an unset or unknown LANG leaves English.
    int choice = 0;
    for (int i = 0; i < languageCount; i++)
        if (lang && std::strcmp(languageTable[i].key, lang) == 0)
            choice = i;
    std::vector<char *> items;
    for (const LanguageEntry &row : languageTable)
        items.push_back(const_cast<char *>(row.displayName));
    // newtWinMenu finds the end of the list by this null.
    items.push_back(nullptr);

    // Without an open screen nobody is asked, and the preselected language is applied.
    if (screenIsOpen())
        newtWinMenu(const_cast<char *>(translateText("Choose a Language")),
                    const_cast<char *>(
                        translateText("What language should be used during the installation "
                                      "process?")),
                    40, 5, 5, 8, items.data(), &choice,
                    const_cast<char *>(translateText("Ok")), static_cast<char *>(nullptr));

    const LanguageEntry &row = languageTable[choice];
    if (std::strcmp(row.key, "en") == 0) {
        // An unset LANG stands for English elsewhere too: loadTranslationSet loads nothing and
        // writeLanguageConfig writes no file.
        unsetenv("LANG");
        unsetenv("LC_ALL");
        unsetenv("LINGUAS");
    } else {
        // Must come before loadTranslations, which takes the language from LANG.
        setLanguage(row);
        loadTranslations(1);
        if (row.font)
            loadConsoleFont(row.font);
    }
    return 0;
}

// Returns 1 in test mode, without LANG or if the file can't be written. Once it is in place the
// result is 0, even if copying the font or map fails.
int writeLanguageConfig(const char *root) {
    const char *lang = std::getenv("LANG");
    if (testing || !lang)
        return 1;
    std::string path = std::string(root) + "/etc/sysconfig/i18n";
    // Whole, or the file that was there stays.
    ReplacementFile file;
    FILE *f = file.open(path) ? file.stream() : nullptr;
    if (!f) {
        logLine("cannot write %s: %s", path.c_str(), std::strerror(errno));
        return 1;
    }
    const LanguageEntry *row = findLanguage(lang);
    std::fprintf(f, "LANG=%s\n", lang);
    std::fprintf(f, "LINGUAS=%s\n", lang);
    // A LANG outside the table still gets its first two lines. For "fr" the rest is LC_ALL=fr_FR,
    // SYSFONT=lat0-sun16 and SYSFONTACM=iso15.
    if (row) {
        std::fprintf(f, "LC_ALL=%s\n", row->locale);
        if (row->font)
            std::fprintf(f, "SYSFONT=%s\nSYSFONTACM=%s\n", row->font, row->map);
    }
    if (!file.commit()) {
        logLine("cannot write %s: %s", path.c_str(), std::strerror(errno));
        return 1;
    }
    if (!row || !row->font)
        return 0;

    // The final slash makes cp fail if the directory is missing, instead of creating a file called
    // console.
    std::string consoleDir = std::string(root) + "/etc/sysconfig/console/";
    std::string copyFont = formatText("%s/bin/cp -f %s/usr/lib/kbd/consolefonts/%s.psf.gz %s",
                                      root, root, row->font, consoleDir.c_str());
    // The shell expands the *, so each file whose name starts with the map's name is copied.
    std::string copyMap = formatText("%s/bin/cp -f %s/usr/lib/kbd/consoletrans/%s* %s", root,
                                     root, row->map, consoleDir.c_str());
    if (std::system(copyFont.c_str()) != 0)
        logLine("%s failed", copyFont.c_str());
    if (std::system(copyMap.c_str()) != 0)
        logLine("%s failed", copyMap.c_str());
    return 0;
}
