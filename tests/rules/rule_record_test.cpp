// The rule record as the device receives it: byte-exact records from
// rules-file lines.
#include "tests/rules/rules_support.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

class RuleRecord : public rules_test {
  protected:
    // Reads a rules text that must be accepted into a fresh session and
    // gives its first record.
    const rule_entry &first_record(const std::string &text)
    {
        tested = session{};
        rules_read_result read = read_rules_text(text);
        EXPECT_EQ(read.code, 0) << text << "\n" << read.output;
        return tested.rule_table[0];
    }
};

TEST_F(RuleRecord, DestinationWithSsidOnLineThree)
{
    EXPECT_EQ(record_bytes(first_record("# one\n\ndrop dst TEST-5\n")),
              "54 45 53 54 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 35 44 03 00");
}

TEST_F(RuleRecord, SectorOnLineSevenHasFloatsAtUnalignedOffsets)
{
    const rule_entry &sector = first_record("\n\n\n\n\n\npass sector 45d, 90d, 2.5 10\n");
    EXPECT_EQ(record_bytes(sector),
              "00 00 34 42 00 00 00 00 b4 42 00 00 00 00 20 40 00 00 00 00 20 41 00 00 3a 08 07 00");
    // The accessors read the same values back from offsets 0, 6, 12, 18.
    EXPECT_EQ(rule_float(sector, 0), 45.0f);
    EXPECT_EQ(rule_float(sector, 1), 90.0f);
    EXPECT_EQ(rule_float(sector, 2), 2.5f);
    EXPECT_EQ(rule_float(sector, 3), 10.0f);
}

// Every rule type, modifier and action word, record by record. The
// expected bytes are written out here (floats as IEEE 754 single
// precision, little-endian).
TEST_F(RuleRecord, GoldenFileRecordByRecord)
{
    rules_read_result read = read_rules_file(golden_rules_path);
    ASSERT_EQ(read.code, 0) << read.output;
    EXPECT_EQ(read.output, "Rules processed 15, implicit 2\n");
    EXPECT_EQ(tested.config.rule_count, 15);
    EXPECT_EQ(tested.config.implicit_action, IMPLICIT_DROP);
    EXPECT_EQ(tested.rules_processed, 1);

    const std::array<const char *, 15> expected = {
        // 3: pass dst TEST
        "54 45 53 54 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 35 08 03 00",
        // 4: drop destin ab1cde-15 (case kept, six characters, no terminator)
        "61 62 31 63 64 65 0f 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 35 44 04 00",
        // 5: pass src W1AW* (prefix)
        "57 31 41 57 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 36 18 05 00",
        // 6: drop source * (any)
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 36 34 06 00",
        // 7: implicit src N0CALL-7 (action word implicit)
        "4e 30 43 41 4c 4c 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 36 50 07 00",
        // 9: pass circle 5.5 35:00:00, -120:30:00
        "00 00 b0 40 00 00 00 00 0c 42 00 00 00 00 f1 c2 00 00 00 00 00 00 00 00 37 08 09 00",
        // 10: drop compass NW 45:30:00, 10:15:00
        "08 00 00 00 00 00 00 00 36 42 00 00 00 00 24 41 00 00 00 00 00 00 00 00 38 04 0a 00",
        // 11: PASS Compass s 35:00:00<tab>-120:00:00
        "05 00 00 00 00 00 00 00 0c 42 00 00 00 00 f0 c2 00 00 00 00 00 00 00 00 38 08 0b 00",
        // 12: pass rectangle 40:00:00, -75:00:00, 39:30:00, -74:15:00
        "00 00 20 42 00 00 00 00 96 c2 00 00 00 00 1e 42 00 00 00 80 94 c2 00 00 39 08 0c 00",
        // 13: drop sector 10d30m, 350d, 1.25 # no outer range
        "00 00 28 41 00 00 00 00 af 43 00 00 00 00 a0 3f 00 00 00 00 00 00 00 00 3a 04 0d 00",
        // 14: pass sector 45d, 90d, 2.5 10
        "00 00 34 42 00 00 00 00 b4 42 00 00 00 00 20 40 00 00 00 00 20 41 00 00 3a 08 0e 00",
        // 16: pass digi 3 wide2-2 (digi calls in upper case)
        "57 49 44 45 32 00 02 00 00 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 3b 48 10 00",
        // 17: drop digi * RELAY
        "52 45 4c 41 59 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3b 04 11 00",
        // 18: p di 0 WIDE*
        "57 49 44 45 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3b 18 12 00",
        // 19: implicit digi 8 *
        "00 00 00 00 00 00 00 00 00 00 00 00 08 00 00 00 00 00 00 00 00 00 00 00 3b 30 13 00",
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(record_bytes(tested.rule_table[i]), expected[i]) << "record " << i;
    // The slots behind the last record stay zero.
    for (size_t i = expected.size(); i < tested.rule_table.size(); ++i)
        EXPECT_EQ(record_bytes(tested.rule_table[i]), record_bytes(rule_entry{})) << "record " << i;
}

// Call texts: the parts of the text that reach the record.
TEST_F(RuleRecord, CallTexts)
{
    struct call_case {
        const char *line;
        const char *bytes; // cells 1 and 2, then type and flags
    };
    const call_case cases[] = {
        {"pass dst ABCDEF-3", "41 42 43 44 45 46 03 00 00 00 00 00 35 48"}, // suffix does not count
        {"pass dst AB*", "41 42 00 00 00 00 00 00 00 00 00 00 35 18"},
        {"pass dst AB*-5", "41 42 00 00 00 00 00 00 00 00 00 00 35 18"}, // nothing after the star
        {"pass dst *XYZ-5", "00 00 00 00 00 00 00 00 00 00 00 00 35 38"},
        {"pass dst TEST-15", "54 45 53 54 00 00 0f 00 00 00 00 00 35 48"},
        {"pass dst TEST-0", "54 45 53 54 00 00 00 00 00 00 00 00 35 48"},
        {"pass dst TEST-7x", "54 45 53 54 00 00 07 00 00 00 00 00 35 48"}, // after the digits: ignored
        {"pass src wide2-2", "77 69 64 65 32 00 02 00 00 00 00 00 36 48"},
        {"pass digi * wide2-2", "57 49 44 45 32 00 02 00 00 00 00 00 3b 48"},
        {"pass dst TEST#note", "54 45 53 54 00 00 00 00 00 00 00 00 35 08"},
        {"pass dst TEST # note", "54 45 53 54 00 00 00 00 00 00 00 00 35 08"},
    };
    for (const call_case &c : cases) {
        std::string bytes = record_bytes(first_record(std::string(c.line) + "\n"));
        EXPECT_EQ(bytes.substr(0, 12 * 3) + bytes.substr(24 * 3, 5), c.bytes) << c.line;
        EXPECT_EQ(bytes.substr(12 * 3, 12 * 3 - 1), "00 00 00 00 00 00 00 00 00 00 00 00") << c.line;
    }
}

} // namespace
