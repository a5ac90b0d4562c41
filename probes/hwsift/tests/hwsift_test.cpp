// The Hwsift record operations and the exact structure text.
#include "hwsift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Fields = std::vector<std::pair<const char *, const char *>>;

// hwsift_format appends to its holder, so starting from an empty string gives exactly one
// rendering. A null record is passed through, since it has a text of its own.
std::string format(const Hwsift *record) {
    std::string text;
    hwsift_format(record, text);
    return text;
}

// Adds the fields in the order given, which is also the order they print in; a null value stays a
// missing value. The record copies the texts, so pointers from c_str() need to last only for this
// call. Names and values end at their first NUL here, which is why the NUL test adds its fields
// directly.
HwsiftPtr recordWith(int32_t flags, Fields fields) {
    HwsiftPtr r(hwsift_new());
    hwsift_set_flags(r.get(), flags);
    for (auto &f : fields)
        hwsift_add_field(r.get(), f.first, f.second);
    return r;
}

// Pins the whole layout: names are padded to 15 columns, fields keep their insertion order, and
// the device named in the header is still listed among the fields.
TEST(HwsiftText, FullRecord) {
    auto r = recordWith(0x8, {{"PNP REVISION", "1.0"},
                              {"MANUFACTURER", "PNP"},
                              {"MODEL", "0F0C"},
                              {"CLASS", "MOUSE"},
                              {"LINUX DEVICE", "/dev/ttyS0"},
                              {"BUS", "SERIAL"}});
    EXPECT_EQ(format(r.get()),
              "---- Hwsift structure for device /dev/ttyS0 ----\n"
              "PROBE_INFO : value = 0x8 [Generic PnP device]\n"
              "\n"
              "   PNP REVISION   :  \"1.0\"\n"
              "   MANUFACTURER   :  \"PNP\"\n"
              "   MODEL          :  \"0F0C\"\n"
              "   CLASS          :  \"MOUSE\"\n"
              "   LINUX DEVICE   :  \"/dev/ttyS0\"\n"
              "   BUS            :  \"SERIAL\"\n"
              "---------- End of Hwsift structure -------------\n");
}

// A null record gives a single error line with no header or footer, whereas an empty record keeps
// both around its "No fields" line.
TEST(HwsiftText, NoRecordNoDeviceNoFields) {
    EXPECT_EQ(format(nullptr), "Error - Hwsift structure is undefined.\n");
    HwsiftPtr empty(hwsift_new());
    EXPECT_EQ(format(empty.get()),
              "---- Hwsift structure for unknown device ----\n"
              "PROBE_INFO : value = 0x0 [No information available]\n"
              "\n"
              "No fields defined.\n"
              "---------- End of Hwsift structure -------------\n");
}

// The 15 columns are a minimum: a name of 20 letters prints whole and pushes the colon along. A
// missing value and an empty one look the same in the text, although hwsift_get_field tells them
// apart.
TEST(HwsiftText, LongNamesAndMissingValues) {
    auto r = recordWith(0x1, {{"ABCDEFGHIJKLMNOPQRST", "x"}, {"EMPTY", nullptr}, {"BLANK", ""}});
    std::string text = format(r.get());
    EXPECT_NE(text.find("\n   ABCDEFGHIJKLMNOPQRST:  \"x\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n   EMPTY          :  \"\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n   BLANK          :  \"\"\n"), std::string::npos) << text;
}

// The two sets of kind names: hwsift_flag_name's and the printed ones.
TEST(HwsiftText, KindNames) {
    // With several bits set the lowest known one names the kind: 0x09 is 1 + 8 and gives the
    // legacy name, 0x48 is 0x40 + 8 and gives Generic PnP. 0x7fffff00 is non-zero but holds no
    // known bit, so it is unknown rather than "no info". The value -1 has each bit set and prints
    // as unsigned.
    struct Case {
        int32_t flags;
        const char *short_name;
        const char *printed;
    } cases[] = {
        {0x00, "No info", "0x0 [No information available]"},
        {0x01, "Legacy device", "0x1 [Legacy device]"},
        {0x02, "PCI device", "0x2 [PCI device]"},
        {0x04, "ISAPnP device", "0x4 [ISAPnP device]"},
        {0x08, "Generic PnP device", "0x8 [Generic PnP device]"},
        {0x10, "SCSI device", "0x10 [SCSI device]"},
        {0x20, "IDE device", "0x20 [IDE device]"},
        {0x40, "PS/2 AUX device", "0x40 [PS/2 AUX device]"},
        {0x09, "Legacy device", "0x9 [Legacy device]"},
        {0x48, "Generic PnP device", "0x48 [Generic PnP device]"},
        {0x80, "Unknown", "0x80 [Unknown flag]"},
        {-1, "Legacy device", "0xffffffff [Legacy device]"},
        {0x7fffff00, "Unknown", "0x7fffff00 [Unknown flag]"},
    };
    for (const Case &c : cases) {
        auto r = recordWith(c.flags, {{"LINUX DEVICE", "/dev/x"}});
        EXPECT_EQ(hwsift_flag_name(r.get()), c.short_name) << c.flags;
        EXPECT_NE(format(r.get()).find(std::string("PROBE_INFO : value = ") + c.printed + "\n\n"), std::string::npos)
            << c.flags;
    }
    EXPECT_EQ(hwsift_flag_name(nullptr), "Struct NULL");
}

// A value longer than 254 characters is cut, but its line still closes.
TEST(HwsiftText, LongValueKeepsItsLineEnd) {
    std::string value(400, 'v');
    auto r = recordWith(0x8, {{"DESCRIPTION", value.c_str()}, {"BUS", "SERIAL"}});
    std::string text = format(r.get());
    // The expected text runs on into the BUS line, so it matches only if the closing quote and
    // line end survive the cut.
    EXPECT_NE(text.find("   DESCRIPTION    :  \"" + std::string(254, 'v') + "\"\n   BUS            :  \"SERIAL\"\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(std::string(255, 'v')), std::string::npos);

    // The limit applies to the substituted text alone, not to the line: of these 305 characters
    // the first 254 remain, "/dev/" and 249 letters, and the fixed words of the header are added
    // around them.
    std::string path = "/dev/" + std::string(300, 'p');
    auto device = recordWith(0x1, {{"LINUX DEVICE", path.c_str()}});
    std::string header = format(device.get()).substr(0, format(device.get()).find('\n') + 1);
    EXPECT_EQ(header, "---- Hwsift structure for device " + path.substr(0, 254) + " ----\n");

    // Names have the same limit as values, and a name cut to 254 is already wider than the 15
    // columns, so no padding follows.
    std::string name(300, 'N');
    auto named = recordWith(0x1, {{name.c_str(), "v"}});
    EXPECT_NE(format(named.get()).find("   " + std::string(254, 'N') + ":  \"v\"\n"), std::string::npos);
}

// Device text cannot add lines of its own.
TEST(HwsiftText, LineBreaksInTextPrintEscaped) {
    // The forged BUS line stays inside DESCRIPTION's own line because its line breaks are escaped;
    // quotes are not escaped and print as they came. Padding is counted after escaping: "KEY\x0AX"
    // takes 8 columns and gets 7 spaces.
    auto r = recordWith(0x8, {{"LINUX DEVICE", "/dev/a\nb"},
                              {"DESCRIPTION", "two\r\nlines\n   BUS            :  \"FAKE\""},
                              {"KEY\nX", "v"}});
    std::string text = format(r.get());
    EXPECT_EQ(text,
              "---- Hwsift structure for device /dev/a\\x0Ab ----\n"
              "PROBE_INFO : value = 0x8 [Generic PnP device]\n"
              "\n"
              "   LINUX DEVICE   :  \"/dev/a\\x0Ab\"\n"
              "   DESCRIPTION    :  \"two\\x0D\\x0Alines\\x0A   BUS            :  \"FAKE\"\"\n"
              "   KEY\\x0AX       :  \"v\"\n"
              "---------- End of Hwsift structure -------------\n");
}

// Every control character a device sends is shown as "\xHH", so it can
// neither move the cursor, clear lines, recolour, retitle nor switch the
// terminal; printable text, ASCII or not, is shown as it came.
TEST(HwsiftText, ControlCharactersPrintEscaped) {
    // Some literals are split, as in "\x9B" "31m", because a hex escape would otherwise swallow
    // the digits after it. The last rows follow from how bytes that form no valid UTF-8 are
    // handled, one at a time: 0xC0, 0xE2 and 0xE9 pass unchanged, while 0x9B and 0x82 lie in
    // 0x80-0x9F and are escaped.
    struct Case {
        const char *what;
        std::string value;
        std::string printed;
    } cases[] = {
        {"cursor up, erase line", "A\x1B[5A\x1B[2KB", "A\\x1B[5A\\x1B[2KB"},
        {"colour", "Ac \x1B[31m me", "Ac \\x1B[31m me"},
        {"window title", "\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"every C0 byte, DEL", std::string("\x01\x08\x09\x0B\x0C\x1F\x7F"),
         "\\x01\\x08\\x09\\x0B\\x0C\\x1F\\x7F"},
        {"C1 as lone bytes", "\x9B" "31m\x9D" "0;t\x9C\x80", "\\x9B" "31m\\x9D" "0;t\\x9C\\x80"},
        {"C1 in UTF-8", "\xC2\x9B" "2J", "\\xC2\\x9B" "2J"},
        // A right-to-left override makes "abc\u202Egpj.exe" read as
        // "abcexe.jpg"; every bidirectional control is escaped.
        {"right-to-left override", "abc\xE2\x80\xAEgpj.exe", "abc\\xE2\\x80\\xAEgpj.exe"},
        {"every bidirectional control",
         "\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD"
         "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
         "\\xD8\\x9C\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC"
         "\\xE2\\x80\\xAD\\xE2\\x81\\xA6\\xE2\\x81\\xA7\\xE2\\x81\\xA8\\xE2\\x81\\xA9"},
        {"right-to-left letters", "\xD7\x90\xD7\x91 \xD8\xA7", "\xD7\x90\xD7\x91 \xD8\xA7"},
        {"printable ASCII", " !\"#~\\0aZ", " !\"#~\\0aZ"},
        {"printable UTF-8", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8"},
        {"Latin-1 letters", "Caf\xE9 \xA0\xFF", "Caf\xE9 \xA0\xFF"},
        {"overlong ESC is no character", "\xC0\x9B", "\xC0\\x9B"},
        {"cut UTF-8 sequence", "x\xE2\x82", "x\xE2\\x82"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each text serves as a value and as a field name, since both are printed and both must be
        // escaped.
        auto r = recordWith(0x8, {{"LINUX DEVICE", "/dev/lp1"}, {"MFG", c.value.c_str()}, {c.value.c_str(), "v"}});
        std::string text = format(r.get());
        std::string name = c.printed;
        // Pads by bytes, as hwsift_format does, so a UTF-8 letter of two bytes counts as two
        // columns.
        if (name.size() < 15)
            name.resize(15, ' ');
        EXPECT_NE(text.find("   MFG            :  \"" + c.printed + "\"\n"), std::string::npos) << text;
        EXPECT_NE(text.find("   " + name + ":  \"v\"\n"), std::string::npos) << text;
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // fail the comparison. This loop catches only raw C0 bytes; DEL and the C1 bytes are
        // covered by the exact matches above.
        for (char ch : text)
            EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << text;
        // Seven line ends: the header, the PROBE_INFO line, the blank line, three fields and the
        // footer. One more would mean that a text had broken its line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << text;
    }
}

// Texts from a device may hold NUL bytes: each is one more character,
// printed as "\x00", and the text after it is kept.
TEST(HwsiftText, NulBytesKeepTheRest) {
    HwsiftPtr r(hwsift_new());
    // The explicit lengths matter: a std::string made from the bare literal would stop at the NUL.
    // These arguments also select the overload that takes std::string.
    ASSERT_EQ(hwsift_add_field(r.get(), std::string("M\0DL", 4), std::string("Ac\0me", 5)), 0);
    ASSERT_EQ(hwsift_add_field(r.get(), std::string(1, '\0'), std::nullopt), 0);
    std::string text = format(r.get());
    EXPECT_NE(text.find("   M\\x00DL        :  \"Ac\\x00me\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   \\x00           :  \"\"\n"), std::string::npos) << text;
}

// The cut at 254 characters counts the escapes as printed, and never cuts
// one or a character in two.
TEST(HwsiftText, CutKeepsEscapesAndCharactersWhole) {
    // An escape takes 4 of the 254 characters. After 250 letters it just fits and the "[" no
    // longer does; after 251 it would reach 255, so it is dropped whole, and the text ends there
    // although "[m" alone would have fitted. Of the 100 ESC bytes 63 fit, making 252. The two-byte
    // letter is kept after 252 letters and dropped after 253.
    struct Case {
        std::string value;
        std::string printed;
    } cases[] = {
        {std::string(250, 'v') + "\x1B[m", std::string(250, 'v') + "\\x1B"},
        {std::string(251, 'v') + "\x1B[m", std::string(251, 'v')},
        {std::string(100, '\x1B'), [] {
             std::string s;
             for (int i = 0; i < 63; i++)
                 s += "\\x1B";
             return s;
         }()},
        {std::string(253, 'v') + "\xC3\xA9", std::string(253, 'v')},
        {std::string(252, 'v') + "\xC3\xA9", std::string(252, 'v') + "\xC3\xA9"},
    };
    for (const Case &c : cases) {
        auto r = recordWith(0x8, {{"MFG", c.value.c_str()}});
        std::string text = format(r.get());
        EXPECT_NE(text.find("   MFG            :  \"" + c.printed + "\"\n"), std::string::npos) << text;
    }
}

// The flag word is stored as given, so the two kinds in 0x41 both survive. Without a record the
// setter and the getter answer -1, and freeing null does nothing.
TEST(HwsiftRecord, FlagsNeedARecord) {
    EXPECT_EQ(hwsift_set_flags(nullptr, 1), -1);
    EXPECT_EQ(hwsift_get_flags(nullptr), -1);
    HwsiftPtr r(hwsift_new());
    EXPECT_EQ(hwsift_get_flags(r.get()), 0);
    EXPECT_EQ(hwsift_set_flags(r.get(), 0x41), 0);
    EXPECT_EQ(hwsift_get_flags(r.get()), 0x41);
    hwsift_free(nullptr);
}

TEST(HwsiftRecord, FieldArrayGrowsByEight) {
    HwsiftPtr r(hwsift_new());
    EXPECT_EQ(r->field_capacity, 0);
    for (int i = 1; i <= 17; i++) {
        ASSERT_EQ(hwsift_add_field(r.get(), ("F" + std::to_string(i)).c_str(), "v"), 0);
        // Integer division rounds i up to a multiple of 8: 1 to 8 give 8, 9 to 16 give 16, and 17
        // gives 24. So the room grows only when a field is added to a full array.
        EXPECT_EQ(r->field_capacity, (i + 7) / 8 * 8) << i;
        EXPECT_EQ(r->fields.size(), static_cast<size_t>(i));
    }
    EXPECT_EQ(hwsift_add_field(nullptr, "A", "v"), -1);
    EXPECT_EQ(hwsift_add_field(r.get(), nullptr, "v"), -1);
    // The two refused calls have left the record as it was.
    EXPECT_EQ(r->fields.size(), 17u);
}

// The whole name must match apart from case, so "LINUX" does not find "LINUX DEVICE". Among equal
// names the earliest added wins, even where a later one matches the case exactly.
TEST(HwsiftRecord, GetFieldIgnoresCase) {
    auto r = recordWith(0, {{"LINUX DEVICE", "/dev/ttyS1"}, {"Class", "MODEM"}, {"CLASS", "MOUSE"}, {"NOVALUE", nullptr}});
    EXPECT_EQ(hwsift_get_field(r.get(), "linux device"), "/dev/ttyS1");
    EXPECT_EQ(hwsift_get_field(r.get(), "CLASS"), "MODEM");  // the first match
    // A field without a value gives the same answer as a field that is not there.
    EXPECT_EQ(hwsift_get_field(r.get(), "NOVALUE"), std::nullopt);
    EXPECT_EQ(hwsift_get_field(r.get(), "MISSING"), std::nullopt);
    EXPECT_EQ(hwsift_get_field(r.get(), "LINUX"), std::nullopt);
    EXPECT_EQ(hwsift_get_field(r.get(), nullptr), std::nullopt);
    EXPECT_EQ(hwsift_get_field(nullptr, "CLASS"), std::nullopt);
}

// Removal uses the same lookup, so asking for "b" takes out "B", the earlier of the two, and
// leaves A, b, C. The next request removes the remaining one, and a third finds nothing and
// answers -1 without touching the other fields.
TEST(HwsiftRecord, RemoveFieldMovesTheRestUp) {
    auto r = recordWith(0, {{"A", "1"}, {"B", "2"}, {"b", "3"}, {"C", "4"}});
    EXPECT_EQ(hwsift_remove_field(r.get(), "b"), 0);
    ASSERT_EQ(r->fields.size(), 3u);
    EXPECT_EQ(r->fields[0].name, "A");
    EXPECT_EQ(r->fields[1].name, "b");
    EXPECT_EQ(r->fields[2].name, "C");
    EXPECT_EQ(hwsift_remove_field(r.get(), "B"), 0);
    EXPECT_EQ(hwsift_remove_field(r.get(), "B"), -1);
    EXPECT_EQ(hwsift_remove_field(r.get(), nullptr), -1);
    EXPECT_EQ(hwsift_remove_field(nullptr, "A"), -1);
    EXPECT_EQ(r->fields.size(), 2u);
}

TEST(HwsiftRecord, AppendText) {
    std::string holder;
    hwsift_append_text(holder, "");
    hwsift_append_text(holder, "ab");
    hwsift_append_text(holder, "c");
    EXPECT_EQ(holder, "abc");
}

// The maker is compared without regard to case, the model with it: "pnp" counts, "0f0c" does not.
// MFG is read only when MANUFACTURER is absent, so "USR" hides a PNP there. A compatible id
// overrides the model and is read from just after its first "PNP": "PNPC107,PNP0F0F" leaves
// "C107,PNP0F0F", a modem. "PNP" alone leaves an empty text, which matches no class.
TEST(HwsiftRecord, GuessClass) {
    struct Case {
        Fields fields;
        int result;
        const char *cls;
    } cases[] = {
        {{{"MANUFACTURER", "PNP"}, {"MODEL", "0F0C"}}, 0, "MOUSE"},
        {{{"MANUFACTURER", "pnp"}, {"MODEL", "0F13"}}, 0, "MOUSE"},
        {{{"MANUFACTURER", "PNP"}, {"MODEL", "C031"}}, 0, "MODEM"},
        {{{"MANUFACTURER", "PNP"}, {"MODEL", "0A03"}}, -1, nullptr},
        {{{"MANUFACTURER", "PNP"}, {"MODEL", "0f0c"}}, -1, nullptr},
        {{{"MANUFACTURER", "PNP"}}, -1, nullptr},
        {{{"MANUFACTURER", "LGI"}, {"MODEL", "0F0C"}}, -1, nullptr},
        {{{"MFG", "PNP"}, {"MODEL", "0F01"}}, 0, "MOUSE"},
        {{{"MANUFACTURER", "USR"}, {"MFG", "PNP"}, {"MODEL", "0F01"}}, -1, nullptr},
        {{{"MANUFACTURER", "USR"}, {"PNP COMPATIBLE", "PNPC107,PNP0F0F"}}, 0, "MODEM"},
        {{{"MANUFACTURER", "PNP"}, {"MODEL", "C031"}, {"PNP COMPATIBLE", "PNP0F0F"}}, 0, "MOUSE"},
        {{{"MANUFACTURER", "LGI"}, {"PNP COMPATIBLE", "SUP1234"}}, -1, nullptr},
        {{{"PNP COMPATIBLE", "PNP"}}, -1, nullptr},
        {{}, -1, nullptr},
    };
    for (const Case &c : cases) {
        auto r = recordWith(0, c.fields);
        // A guess that succeeds appends exactly one CLASS field at the end; one that fails must
        // add nothing, so the size is taken beforehand.
        size_t before = r->fields.size();
        EXPECT_EQ(hwsift_guess_class(r.get()), c.result);
        if (c.cls) {
            EXPECT_EQ(r->fields.size(), before + 1);
            EXPECT_EQ(r->fields.back().name, "CLASS");
            EXPECT_EQ(r->fields.back().value, c.cls);
        } else {
            EXPECT_EQ(r->fields.size(), before);
        }
    }
    // The lookups accept a null record and find nothing, so the guess ends without a candidate.
    EXPECT_EQ(hwsift_guess_class(nullptr), -1);
}

TEST(HwsiftPrint, WritesTheTextOrReportsFailure) {
    auto r = recordWith(0x1, {{"CLASS", "MOUSE"}});
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(hwsift_print(r.get(), f), 0);
    // hwsift_print has flushed the stream; going back to the start is also what allows reading
    // after writing.
    std::rewind(f);
    std::string got;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        got.append(buf, n);
    std::fclose(f);
    EXPECT_EQ(got, format(r.get()));

    // Writes to /dev/full fail for lack of space. A text this short fits in the stream's buffer,
    // so the error normally appears at the flush, which shows why hwsift_print checks that result
    // too. Where the device cannot be opened, this part is passed over.
    FILE *full = std::fopen("/dev/full", "w");
    if (full) {
        EXPECT_EQ(hwsift_print(r.get(), full), -1);
        std::fclose(full);
    }
}

}  // namespace
