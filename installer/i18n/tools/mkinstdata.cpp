// Builds the installer's data files from texts in the tree: translation sets
// (gzip-compressed cpio archives of key/text records), a console-font archive
// and a keymap container. The fonts and keymaps are made up here, shaped as
// the installer reads them, so that every loader path can run.
//
//   mkinstdata translations <out> <set> <lang>=<texts file>...
//   mkinstdata fonts <out> <font name>...
//   mkinstdata keymaps <out>
#include "i18n/translationkey.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// std::exit runs no destructors of locals, so this can be called from ~GzipWriter or while main
// holds open writers. The output may then be incomplete; exit status 1 is the caller's sign of
// that.
[[noreturn]] void die(const std::string &text) {
    std::cerr << "mkinstdata: " << text << "\n";
    std::exit(1);
}

// Owns one gzip stream from constructor to destructor, at compression level 9.
class GzipWriter {
public:
    explicit GzipWriter(const std::string &path) : file_(gzopen(path.c_str(), "wb9")) {
        if (!file_)
            die("cannot create " + path);
    }
    ~GzipWriter() {
        // gzclose flushes what zlib still holds, so a full disk may show up only here.
        if (gzclose(file_) != Z_OK)
            die("cannot finish the gzip stream");
    }
    void write(const void *data, size_t length) {
        // gzwrite returns the count of uncompressed bytes, or 0 on error, so anything but the full
        // length is fatal. One call must stay below 2 GB, as the count comes back as an int.
        if (length && gzwrite(file_, data, static_cast<unsigned>(length)) != static_cast<int>(length))
            die("write failed");
    }
    void write(const std::string &data) { write(data.data(), data.size()); }

private:
    gzFile file_;
};

// A new-ASCII ("070701") cpio archive, written member by member.
class CpioWriter {
public:
    // Keeps only a reference, so the GzipWriter must outlive this object. main declares the stream
    // first and so destroys it last.
    explicit CpioWriter(GzipWriter &out) : out_(out) {}
    void add(const std::string &name, const std::string &data, unsigned mode = 0100644) {
        char header[111];
        // Six magic digits and 13 fields of 8 hex digits make 110 bytes; the 111th holds
        // snprintf's NUL and is not written. Owner, group and time are 0, so the header doesn't
        // depend on who builds or when.
        std::snprintf(header, sizeof header,
                      "070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X", ino_++, mode,
                      0u, 0u, 1u, 0u, static_cast<unsigned>(data.size()), 0u, 0u, 0u, 0u,
                      static_cast<unsigned>(name.size() + 1), 0u);
        out_.write(header, 110);
        out_.write(name.c_str(), name.size() + 1);
        // Header and name are padded as one piece: "fr1.tr" with its NUL gives 110 + 7 = 117
        // bytes, and 3 zeros bring that to 120.
        pad(110 + name.size() + 1);
        out_.write(data);
        pad(data.size());
    }
    // Readers take this name as the end of the archive. It must come after the last add, and
    // nothing calls it on destruction.
    void finish() { add("TRAILER!!!", "", 0); }

private:
    void pad(size_t length) {
        static const char zeros[4] = {0, 0, 0, 0};
        // The outer % 4 turns a pad of 4 into 0 when the length is already aligned.
        out_.write(zeros, (4 - length % 4) % 4);
    }
    GzipWriter &out_;
    unsigned ino_ = 1;
};

std::string unescape(const std::string &quoted, const std::string &where) {
    size_t open = quoted.find('"'), close = quoted.rfind('"');
    // No quote at all gives npos; a single quote makes both searches meet at the same place.
    if (open == std::string::npos || close == open)
        die("expected a quoted text at " + where);
    std::string out;
    for (size_t i = open + 1; i < close; i++) {
        char c = quoted[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash right before the last quote has nothing left to escape, so "abc\" is
        // refused.
        if (++i >= close)
            die("bad escape at " + where);
        switch (quoted[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        default: die("bad escape at " + where);
        }
    }
    return out;
}

// msgid/msgstr pairs in file order.
std::vector<std::pair<std::string, std::string>> readTexts(const std::string &path) {
    std::ifstream in(path);
    if (!in)
        die("cannot read " + path);
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string line, id;
    bool haveId = false;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        std::string where = path + ":" + std::to_string(number);
        // rfind from position 0 can match only at the start, which makes it a prefix test. An
        // indented keyword is therefore not recognized.
        if (line.rfind("msgid ", 0) == 0) {
            id = unescape(line.substr(6), where);
            haveId = true;
        } else if (line.rfind("msgstr ", 0) == 0) {
            if (!haveId)
                die("msgstr without msgid at " + where);
            pairs.emplace_back(id, unescape(line.substr(7), where));
            // Each msgstr uses up its msgid, so a second msgstr in a row is an error.
            haveId = false;
        } else if (!line.empty() && line[0] != '#') {
            // Quoted continuation lines end up here too: each text must fit on its keyword's line,
            // with \n for line breaks.
            die("unexpected line at " + where);
        }
    }
    return pairs;
}

// Packs records as a 4-byte key, a 2-byte length and the text without a NUL. They stay in file
// order, since loadTranslationSet sorts after reading.
std::string translationMember(const std::vector<std::pair<std::string, std::string>> &pairs) {
    std::string out;
    for (const auto &p : pairs) {
        uint32_t key = computeTranslationKey(p.first.data(), p.first.size());
        // The loader reads the length as a signed 16-bit number and stops at a negative one, which
        // would lose this record and all after it.
        if (p.second.size() > 32767)
            die("translation too long: " + p.first);
        // High byte first, whatever the host: a text of 300 bytes gets the length bytes 1 and 44.
        unsigned char head[6] = {static_cast<unsigned char>(key >> 24),
                                 static_cast<unsigned char>(key >> 16),
                                 static_cast<unsigned char>(key >> 8),
                                 static_cast<unsigned char>(key),
                                 static_cast<unsigned char>(p.second.size() >> 8),
                                 static_cast<unsigned char>(p.second.size())};
        out.append(reinterpret_cast<char *>(head), 6);
        out += p.second;
    }
    return out;
}

// 256 glyphs of 32 bytes, a screen map, and a few unicode pairs.
std::string fontMember(const std::string &name) {
    std::string out;
    // Seeds the pattern from the name so that different fonts can be told apart; unsigned overflow
    // just wraps.
    unsigned seed = 0;
    for (char c : name)
        seed = seed * 31 + static_cast<unsigned char>(c);
    // Each glyph has a 32-byte slot with 16 rows in use. With seed 65, glyph 1 has 7 + 26 + 65 =
    // 98 in row 2.
    for (int glyph = 0; glyph < 256; glyph++)
        for (int row = 0; row < 32; row++)
            out += static_cast<char>(row < 16 ? ((glyph * 7 + row * 13 + seed) & 0xff) : 0);
    // Maps each character to itself. These shorts, like the pairs below, are in host byte order,
    // and loadConsoleFont reads them the same way, so both programs need the same order.
    for (unsigned short c = 0; c < 256; c++)
        out.append(reinterpret_cast<const char *>(&c), 2);
    std::vector<unsigned short> pairs;
    for (unsigned short c = 0x20; c < 0x7f; c++) {
        pairs.push_back(c);
        pairs.push_back(c);
    }
    // Codes 0x20 to 0x7e give 95 pairs, so 380 bytes follow the count.
    unsigned short count = static_cast<unsigned short>(pairs.size() / 2);
    out.append(reinterpret_cast<const char *>(&count), 2);
    out.append(reinterpret_cast<const char *>(pairs.data()), pairs.size() * 2);
    return out;
}

// Kernel keymap values: type in the high byte (0 latin, 2 special, 11 letter).
unsigned short latin(char c) { return static_cast<unsigned char>(c); }
// The letter type lets Caps Lock act on the key: 'a' becomes 0x0b61.
unsigned short letter(char c) { return static_cast<unsigned short>(0x0b00 | static_cast<unsigned char>(c)); }

// Returns 1540 bytes: magic, 256 presence flags and two tables of 128 values, in host byte order.
// Names without a branch below, such as "uk", get the US layout.
std::string keymapBlob(const std::string &layout) {
    // Key codes of the PC keyboard's main block, in the order of its rows.
    static const struct {
        // Key code of the row's first character; the others follow one by one, so 'z', second in
        // its row, is 44. Both strings of a row must have the same length.
        int first;
        const char *plain;
        const char *shifted;
    } rows[] = {
        {2, "1234567890-=", "!@#$%^&*()_+"},
        {16, "qwertyuiop[]", "QWERTYUIOP{}"},
        {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
        {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    };
    unsigned short plain[128] = {}, shifted[128] = {};
    for (const auto &row : rows) {
        for (size_t i = 0; row.plain[i]; i++) {
            char p = row.plain[i], s = row.shifted[i];
            if (layout == "de-latin1") {
                // The else matters: two separate tests would swap the letter straight back. For
                // German, key 44 becomes 'y', or 0x0b79.
                if (p == 'z') { p = 'y'; s = 'Y'; }
                else if (p == 'y') { p = 'z'; s = 'Z'; }
            } else if (layout == "fr-latin1") {
                if (p == 'q') { p = 'a'; s = 'A'; }
                else if (p == 'a') { p = 'q'; s = 'Q'; }
                else if (p == 'w') { p = 'z'; s = 'Z'; }
                else if (p == 'z') { p = 'w'; s = 'W'; }
            }
            bool isLetter = (p >= 'a' && p <= 'z');
            plain[row.first + i] = isLetter ? letter(p) : latin(p);
            // The type follows the unshifted character, so 'A' is a letter too although it fails
            // the a-z test.
            shifted[row.first + i] = isLetter ? letter(s) : latin(s);
        }
    }
    plain[28] = shifted[28] = 0x0201;  // Enter: a special key, never loaded
    plain[57] = shifted[57] = latin(' ');

    std::string out;
    uint32_t magic = 0x8B39C07F;
    out.append(reinterpret_cast<const char *>(&magic), 4);
    uint32_t present[256] = {};
    // Flags the plain and shifted tables, the two appended below in this order.
    present[0] = present[1] = 1;
    out.append(reinterpret_cast<const char *>(present), sizeof present);
    out.append(reinterpret_cast<const char *>(plain), sizeof plain);
    out.append(reinterpret_cast<const char *>(shifted), sizeof shifted);
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        die("usage: mkinstdata translations|fonts|keymaps <out> ...");
    std::string what = argv[1], out = argv[2];
    if (what == "translations") {
        if (argc < 4)
            die("translations: need a set number");
        std::string set = argv[3];
        GzipWriter gz(out);
        CpioWriter cpio(gz);
        for (int i = 4; i < argc; i++) {
            std::string arg = argv[i];
            size_t eq = arg.find('=');
            if (eq == std::string::npos)
                die("expected <lang>=<file>: " + arg);
            // The set number ends the member name: "fr=a.txt" with set 1 gives "fr1.tr", the name
            // loadTranslationSet asks for. Only the first '=' splits, so the path may contain
            // more.
            cpio.add(arg.substr(0, eq) + set + ".tr", translationMember(readTexts(arg.substr(eq + 1))));
        }
        cpio.finish();
    } else if (what == "fonts") {
        GzipWriter gz(out);
        CpioWriter cpio(gz);
        for (int i = 3; i < argc; i++)
            cpio.add(argv[i], fontMember(argv[i]));
        cpio.finish();
    } else if (what == "keymaps") {
        const std::vector<std::string> names = {"us", "de-latin1", "fr-latin1", "uk", "no-latin1"};
        // The blobs are built first because their sizes go into the directory ahead of them.
        std::vector<std::string> blobs;
        for (const auto &n : names)
            blobs.push_back(keymapBlob(n));
        GzipWriter gz(out);
        uint32_t header[2] = {0, static_cast<uint32_t>(names.size())};
        gz.write(header, sizeof header);
        for (size_t i = 0; i < names.size(); i++) {
            // A row is a 4-byte size and a 40-byte name field. Copying at most 39 characters into
            // zeroed memory keeps the name terminated.
            char row[44] = {};
            uint32_t size = static_cast<uint32_t>(blobs[i].size());
            std::memcpy(row, &size, 4);
            std::strncpy(row + 4, names[i].c_str(), 39);
            gz.write(row, 44);
        }
        // Blobs follow in the order of the rows, as the directory holds no offsets. Five rows end
        // at 8 + 5 * 44 = 228, so the second blob starts at 228 + 1540 = 1768.
        for (const auto &b : blobs)
            gz.write(b);
    } else {
        die("unknown kind " + what);
    }
    return 0;
}
