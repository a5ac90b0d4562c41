// parse_pnp_id over a table of identifications, and the record made from one.
#include "pnp_fixtures.h"
#include "serprobe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using pnpfix::pnpId;

// The size is passed beside the pointer, so NUL bytes stay part of the input; the revision 0x00
// 0x00 cases depend on that.
int parse(const std::string &text, PnpIdRecord &id) {
    return parse_pnp_id(text.data(), text.size(), id);
}

// The fixture builder agrees with checksums worked out by hand.
TEST(PnpId, FixturesCarryKnownChecksums) {
    EXPECT_EQ(pnpId(pnpfix::MODEM_FIELDS, false, true),
              "(\x01$USR3031\\00000001\\MODEM\\PNPC107\\SPORTSTER 33600 FAX54)");
    EXPECT_EQ(pnpId(pnpfix::ATI9_FIELDS, false, true), "(\x01$ZYX0490\\\\MODEM\\PNPC107\\ZYXEL 56K6B)");
    // In the 6-bit form each field character is sent minus 0x20: 'P' (0x50) becomes '0' (0x30),
    // 'N' becomes '.', 'F' becomes '&'. The two revision bytes go out unshifted.
    EXPECT_EQ(pnpId("PNP0F0C", true, false), std::string("\x08\x01$0.0\x10&\x10#\x09"));
}

TEST(PnpId, Table) {
    // With the 7-bit begin and end characters the sum over this text is 0x9E0, so its checksum is
    // E0 and the "00" put in by the bad checksum case cannot match.
    const std::string ext = "PNP0F0C\\12345678\\MOUSE\\PNP0F0C\\DESC";
    // Cases come in pairs around a limit: a class of 33 characters fills class_name[34] with its
    // terminator and 34 is refused, and 17 bytes before the begin character fill other_id[18] the
    // same way. The revision cases holding ')' or 0x09 require the search for the end character to
    // start after the two revision bytes.
    struct Case {
        const char *what;
        std::string text;
        int result;
    } cases[] = {
        {"7-bit, no extensions", pnpId("PNP0F0C", false, false), 0},
        {"6-bit, no extensions", pnpId("PNP0F0C", true, false), 0},
        {"7-bit, extensions", pnpId(ext, false, true), 0},
        {"6-bit, extensions", pnpId(ext, true, true), 0},
        {"'<' separators", pnpId("PNP0F0C<12345678<MOUSE", false, true), 0},
        {"end 0x09 in 7-bit text", "(\x01$PNP0F0C\x09", 0},
        {"no checksum without extensions", "(\x01$PNP0F0CXYZ)", 0},
        {"bad checksum", pnpId(ext, false, false).insert(pnpId(ext, false, false).size() - 1, "00"), -1},
        {"lower-case checksum", "(\x01$PNP0F0C\\\\MOUSE8e)", -1},
        {"right checksum, upper case", "(\x01$PNP0F0C\\\\MOUSE8E)", 0},
        {"7-bit text after a 6-bit begin", pnpId(ext, false, true).replace(0, 1, "\x08"), -1},
        {"serial number 5 characters", pnpId("PNP0F0C\\12345", false, true), -1},
        {"serial number 9 characters", pnpId("PNP0F0C\\123456789", false, true), -1},
        {"serial number empty", pnpId("PNP0F0C\\", false, true), 0},
        {"class 33", pnpId("PNP0F0C\\\\" + std::string(33, 'C'), false, true), 0},
        {"class 34", pnpId("PNP0F0C\\\\" + std::string(34, 'C'), false, true), -1},
        {"compatible 41", pnpId("PNP0F0C\\\\\\" + std::string(41, 'P'), false, true), 0},
        {"compatible 42", pnpId("PNP0F0C\\\\\\" + std::string(42, 'P'), false, true), -1},
        {"description 41", pnpId("PNP0F0C\\\\\\\\" + std::string(41, 'D'), false, true), 0},
        {"description 42", pnpId("PNP0F0C\\\\\\\\" + std::string(42, 'D'), false, true), -1},
        {"fifth field", pnpId("PNP0F0C\\\\\\\\\\FIFTH", false, true), -1},
        {"17 bytes before the begin", std::string(17, 'n') + pnpId("PNP0F0C", false, false), 0},
        {"18 bytes before the begin", std::string(18, 'n') + pnpId("PNP0F0C", false, false), -1},
        {"no begin character", "\x01$PNP0F0C)", -1},
        {"no end character", "(\x01$PNP0F0C", -1},
        {"no end after extensions", "(\x01$PNP0F0C\\12345678", -1},
        {"fixed fields cut short", "(\x01$PNP0F)", -1},
        {"empty", "", -1},
        {"checksum would overlap the field", "(\x01$PNP0F0C\\)", -1},
        {"one character before the end", "(\x01$PNP0F0C\\\\X)", -1},
        {"revision 0x00 0x00", pnpId("PNP0F0C", false, false, std::string("\0\0", 2)), 0},
        {"revision ')' in 7-bit text", pnpId("PNP0F0C", false, false, "\x01)"), 0},
        {"6-bit revision byte 0x09", pnpId("PNP0F0C", true, false, "\x09\x04"), 0},
        {"6-bit revision bytes with high bits", pnpId(ext, true, true, "\xC1\xE4"), 0},
    };
    for (const Case &c : cases) {
        // A new record for each case, so no result can lean on fields left by the one before.
        PnpIdRecord id;
        EXPECT_EQ(parse(c.text, id), c.result) << c.what;
    }
    PnpIdRecord id;
    // A null pointer with length 0 has to be refused as empty input, without being read.
    EXPECT_EQ(parse_pnp_id(nullptr, 0, id), -1);
}

TEST(PnpId, FieldsOfBothForms) {
    const std::string fields = "LGI8001\\00012345\\MOUSE\\PNP0F0C\\LOGITECH MOUSEMAN";
    for (bool six : {false, true}) {
        PnpIdRecord id;
        // The three bytes before the begin character are not shifted even in the 6-bit pass, and
        // must reach other_id as they came.
        std::string text = "\r\nM" + pnpId(fields, six, true);
        ASSERT_EQ(parse(text, id), 0) << six;
        EXPECT_EQ(id.six_bit, six);
        EXPECT_EQ(std::string(id.other_id, id.other_id_length), "\r\nM");
        EXPECT_EQ(id.revision[0], 0x01);
        EXPECT_EQ(id.revision[1], '$');
        // 0x01 and '$' (0x24) combine as 1 * 64 + 36 = 100, which prints as 1.0.
        EXPECT_STREQ(id.revision_text, "1.0");
        EXPECT_STREQ(id.eisa_id, "LGI");
        EXPECT_STREQ(id.product_id, "8001");
        EXPECT_STREQ(id.serial_number, "00012345");
        EXPECT_STREQ(id.class_name, "MOUSE");
        EXPECT_STREQ(id.compat_ids, "PNP0F0C");
        EXPECT_STREQ(id.description, "LOGITECH MOUSEMAN");
        // The 48 field characters each lose 0x20 in the 6-bit form, 0x600 in all, which vanishes
        // modulo 256. The begin and end characters lose 0x40 together, hence 0E against 4E. The
        // stored digits are readable text in both forms.
        EXPECT_EQ(std::string(id.checksum), six ? "0E" : "4E");
    }
}

// The value is the low six bits of the first byte times 64 plus the low six bits of the second;
// the text is value / 100, a dot and value % 100. So 0x09 0x04 gives 9 * 64 + 4 = 580, "5.80",
// while 105 gives "1.5".
TEST(PnpId, RevisionText) {
    struct Case {
        std::string rev;
        const char *text;
    } cases[] = {
        {"\x01$", "1.0"},          // 100
        {std::string("\0\0", 2), "0.0"},
        {"\x01\x29", "1.5"},      // 105: the remainder has no leading zero
        {"\x3F\x3F", "40.95"},    // 4095, the largest value
        {"\xC1$", "1.0"},         // bits above the 12-bit value are dropped
        {"\x01\xE4", "1.0"},
        {"\x09\x04", "5.80"},
    };
    for (const Case &c : cases) {
        PnpIdRecord id;
        // Without extension fields no checksum is needed, so changing the revision bytes cannot
        // get the identification refused.
        ASSERT_EQ(parse(pnpId("PNP0F0C", false, false, c.rev), id), 0) << c.text;
        EXPECT_STREQ(id.revision_text, c.text);
    }
}

// A fifth field is not stored; the checksum is then taken at its text.
TEST(PnpId, FifthFieldTextIsTakenForTheChecksum) {
    // The fourth field ends at a fifth separator, so the checksum the device
    // put before the end is exactly the fifth field's text.
    PnpIdRecord id;
    // The builder's sum includes the fifth separator, so the checksum holds although nothing is
    // stored for that field. With real text there, as in the table's "fifth field" case, parsing
    // fails.
    std::string text = pnpId("PNP0F0C\\12345678\\C\\P\\D\\", false, true);
    ASSERT_EQ(parse(text, id), 0);
    EXPECT_STREQ(id.description, "D");
}

TEST(PnpId, Record) {
    PnpIdRecord id;
    ASSERT_EQ(parse(pnpId(pnpfix::MODEM_FIELDS, false, true), id), 0);
    HwsiftPtr r(pnp_id_to_hwsift(id));
    ASSERT_TRUE(r);
    EXPECT_EQ(hwsift_get_flags(r.get()), 0x08);
    std::string names;
    // Joining names and values in one string checks the order of the fields too; a field without a
    // value would show as "?".
    for (const HwsiftField &f : r->fields)
        names += f.name + "=" + f.value.value_or("?") + ";";
    EXPECT_EQ(names,
              "PNP REVISION=1.0;MANUFACTURER=USR;MODEL=3031;SERIAL NUMBER=00000001;CLASS=MODEM;"
              "PNP COMPATIBLE=PNPC107;DESCRIPTION=SPORTSTER 33600 FAX;");

    // The id is reused on purpose-neutral terms: it still holds the modem's serial number and
    // class, and both must be gone after this parse. Empty fields add nothing to the record, which
    // leaves revision, manufacturer, model and the compatible ID.
    ASSERT_EQ(parse(pnpId("ACM0001\\\\\\PNP0F0C", false, true), id), 0);
    r.reset(pnp_id_to_hwsift(id));
    // This must stop the test on failure, because the next line indexes the fourth field.
    ASSERT_EQ(r->fields.size(), 4u);
    EXPECT_EQ(r->fields[3].name, "PNP COMPATIBLE");

    // All four separators are present but every extension field is empty, so just the three fixed
    // fields remain.
    ASSERT_EQ(parse(pnpId("ACM0001\\\\\\\\", false, true), id), 0);
    r.reset(pnp_id_to_hwsift(id));
    EXPECT_EQ(r->fields.size(), 3u);
}

}  // namespace
