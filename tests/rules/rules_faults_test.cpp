// Faulty rules-file lines: each one's message, with the file name and the
// line number, and its result code.
#include "tests/rules/rules_support.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using RulesFaults = rules_test;

struct fault_case {
    const char *line;
    int32_t code;
    const char *what; // the message between "<file>[<line>]: " and ":\n<line>\n"
};

// Each faulty line stands on line 3, after a comment line and a blank one.
const fault_case fault_cases[] = {
    // General faults.
    {"bogus dst TEST", -3, "action bogus invalid"},
    {"passes dst TEST", -3, "action passes invalid"},
    {"pass #dst TEST", -5, "missing command"},
    {"drop ;", -5, "missing command"},
    {"pass", -72, "missing arguments"},
    {"pass , ,", -72, "missing arguments"},
    {"pass d TEST", -7, "Ambiguous command d"},
    {"i d", -7, "Ambiguous command d"},
    {"pass s TEST", -7, "Ambiguous command s"},
    {"pass c 5", -7, "Ambiguous command c"},
    {"pass bogus TEST", -7, "command bogus invalid"},
    {"pass destination TEST", -7, "command destination invalid"},
    // Destination and source calls.
    {"pass dst", -11, "missing Destination"},
    {"pass dst # TEST", -8, "missing Destination string"},
    {"pass dst TEST-A", -9, "invalid SSID range [0..15]: A"},
    {"pass dst TEST-16", -9, "invalid SSID range [0..15]: 16"},
    {"pass dst ABCDEFG", -10, "Destination is too long: ABCDEFG"},
    {"pass dst ABCDEFG-1", -10, "Destination is too long: ABCDEFG"},
    {"pass dst ABCDEFG*", -10, "Destination is too long: ABCDEFG"},
    {"drop src", -13, "missing Source"},
    {"drop src ; W1AW", -12, "missing Source string"},
    {"drop src W1AW-x", -9, "invalid SSID range [0..15]: x"},
    {"drop src W1AW-99", -9, "invalid SSID range [0..15]: 99"},
    {"drop src ABCDEFGH-3", -11, "Source is too long: ABCDEFGH"},
    // Circle.
    {"pass circle", -25, "missing Radius"},
    {"pass circle 0 35:00:00, 10d", -16, "invalid Circle Radius, must be > 0: 0.000000"},
    {"pass circle -2.5 35:00:00, 10d", -16, "invalid Circle Radius, must be > 0: -2.500000"},
    {"pass circle abc 35:00:00, 10d", -16, "invalid Circle Radius, must be > 0: 0.000000"},
    {"pass circle # 35:00:00, 10d", -16, "invalid Circle Radius, must be > 0: 0.000000"},
    {"pass circle nan 35:00:00, 10d", -16, "invalid Circle Radius, must be > 0: nan"},
    {"pass circle 5", -24, "missing Latitude"},
    {"pass circle 5# 35:00:00, 10d", -17, "missing Latitude"},
    {"pass circle 5 91d, 10d", -19, "invalid Latitude range [-90..90]: 91.000000"},
    {"pass circle 5 35:00:00", -23, "missing Longitude"},
    {"pass circle 5 35:00:00#, 10d", -20, "missing Longitude"},
    {"pass circle 5 35:00:00, -181d", -22, "invalid Longitude range [-180..180]: -181.000000"},
    // Compass.
    {"pass compass", -37, "missing Compass Direction"},
    {"pass compass NNE 35:00:00, 10d", -27, "invalid compass Direction NNE"},
    {"pass compass North 35:00:00, 10d", -27, "invalid compass Direction North"},
    {"pass compass N", -36, "missing Latitude"},
    {"pass compass N -95d, 10d", -31, "invalid Latitude range [-90..90]: -95.000000"},
    {"pass compass N 35:00:00", -35, "missing Longitude"},
    {"pass compass N 35:00:00;, 10d", -32, "missing Longitude"},
    {"pass compass N 35:00:00, 190d", -34, "invalid Longitude range [-180..180]: 190.000000"},
    // Rectangle.
    {"pass rectangle", -53, "missing Latitude1"},
    {"pass rectangle 91d, 10d, 1d, 1d", -40, "invalid Latitude1 range [-90..90]: 91.000000"},
    {"pass rectangle 40d", -52, "missing Longitude1"},
    {"pass rectangle 40:00:00#, 10d, 1d, 1d", -41, "missing Longitude1"},
    {"pass rectangle 40d, 181d, 1d, 1d", -43, "invalid Longitude1 range [-180..180]: 181.000000"},
    {"pass rectangle 40d, 10d", -51, "missing Latitude2"},
    {"pass rectangle 40d, 10:00:00/, 1d, 1d", -44, "missing Latitude2"},
    {"pass rectangle 40d, 10d, -91d, 1d", -46, "invalid Latitude2 range [-90..90]: -91.000000"},
    {"pass rectangle 40d, 10d, 1d", -50, "missing Longitude2"},
    {"pass rectangle 40d, 10d, 1:00:00#, 1d", -47, "missing Longitude2"},
    {"pass rectangle 40d, 10d, 1d, 200d", -49, "invalid Longitude2 range [-180..180]: 200.000000"},
    // Sector.
    {"pass sector", -69, "missing Angle1"},
    {"pass sector -1d, 10d, 1 2", -57, "invalid Angle1, range [0..360]: -1.000000"},
    {"pass sector 10d", -68, "missing Angle2"},
    {"pass sector 10:00:00#, 20d, 1 2", -58, "missing Angle2"},
    {"pass sector 10d, -5d, 1 2", -60, "invalid Angle2, range [0..360]: -5.000000"},
    {"pass sector 10d, 20d", -67, "missing Inner Range"},
    {"pass sector 10d, 20d, # 1 2", -61, "missing Inner Range"},
    {"pass sector 10d, 20d, .5 2", -62, "invalid or missing Inner Range"},
    {"pass sector 10d, 20d, -1 2", -62, "invalid or missing Inner Range"},
    {"pass sector 10d, 20d, 5 5", -66, "invalid Outer Range, must be > Inner Range: 5.000000"},
    {"pass sector 10d, 20d, 5 4.5", -66, "invalid Outer Range, must be > Inner Range: 4.500000"},
    {"pass sector 10d, 20d, 5 abc", -66, "invalid Outer Range, must be > Inner Range: 0.000000"},
    // Digi.
    {"pass digi", -69, "missing Match Index"},
    {"pass digi x WIDE", -57, "invalid Match Index, range [0..8]: x"},
    {"pass digi 9 WIDE", -57, "invalid Match Index, range [0..8]: 9"},
    {"pass digi 3", -67, "missing Digi-n"},
    {"pass digi 3 # WIDE", -61, "missing Digi-n"},
    {"pass digi 3 wide-x", -61, "Digi Match: Digi wide-x invalid SSID range [0..15]: x"},
    {"pass digi 3 wide-99", -61, "Digi Match: Digi wide-99 invalid SSID range [0..15]: 99"},
    {"pass digi 3 abcdefgh-1", -61, "Digi Match: Digi abcdefgh exceeds length 6"},
};

TEST_F(RulesFaults, EachFaultyLineGivesItsMessageLineNumberAndCode)
{
    for (const fault_case &c : fault_cases) {
        tested = session{};
        rules_read_result read =
            read_rules_text(std::string("# faulty line follows\n\n") + c.line + "\npass dst NEVER\n");
        EXPECT_EQ(read.code, c.code) << c.line;
        EXPECT_EQ(read.output, "\a\aError: " + read.path + "[3]: " + c.what + ":\n" + c.line + "\n") << c.line;
        EXPECT_EQ(tested.rules_processed, 0) << c.line;
        EXPECT_EQ(tested.config.rule_count, 0) << c.line;
    }
}

// A control character in a call never reaches the device nor, raw, the
// terminal; a tab is a separator and bytes from 0x80 up are characters.
TEST_F(RulesFaults, ControlCharactersInCalls)
{
    struct row {
        std::string line;
        int32_t code;
        std::string shown; // the message after "<file>[1]: "
    };
    const row rows[] = {
        {"pass dst N0\x01\x1bX", -10, "invalid Destination: control character \\x01:\npass dst N0\\x01\\x1BX\n"},
        {"drop src *\x7f", -11, "invalid Source: control character \\x7F:\ndrop src *\\x7F\n"},
        {"pass digi 1 WIDE\x1b-1", -61, "invalid Digi-n: control character \\x1B:\npass digi 1 WIDE\\x1B-1\n"},
        {"pass dst \xc3\xa9\tX\npass digi * R\x80", 0, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.shown);
        tested = session{};
        rules_read_result read = read_rules_text(r.line + "\n");
        EXPECT_EQ(read.code, r.code);
        if (r.code == 0) {
            EXPECT_EQ(read.output, "Rules processed 2, implicit 0\n");
            EXPECT_EQ(record_bytes(tested.rule_table[0]).substr(0, 8), "c3 a9 00");
            EXPECT_EQ(record_bytes(tested.rule_table[1]).substr(0, 8), "52 80 00");
        } else {
            EXPECT_EQ(read.output, "\a\aError: " + read.path + "[1]: " + r.shown);
            EXPECT_EQ(record_bytes(tested.rule_table[0]).substr(0, 17), "00 00 00 00 00 00");
        }
    }
}

TEST_F(RulesFaults, MissingPathAndUnopenableFileChangeNothing)
{
    ASSERT_EQ(read_rules_text("pass dst TEST\ndrop implicit\n").code, 0);

    int32_t code = 0;
    std::string output = capture_output([&] { code = rules_process(nullptr, tested.config, tested.rule_table).code; });
    EXPECT_EQ(code, -1);
    EXPECT_EQ(output, "rules_process: Error: param rfp is invalid\n");

    rules_read_result read = read_rules_file("/nonexistent-folder/none.rul");
    EXPECT_EQ(read.code, -2);
    EXPECT_EQ(read.output, "\a\aError: cannot open /nonexistent-folder/none.rul\n");

    EXPECT_EQ(tested.config.rule_count, 1);
    EXPECT_EQ(tested.config.implicit_action, IMPLICIT_DROP);
    EXPECT_EQ(tested.rules_processed, 1);
}

// A folder would open on this system and fail every read: it is refused
// as a name that cannot be opened, and the rules read before stay.
TEST_F(RulesFaults, AFolderIsRefusedBeforeAnythingChanges)
{
    ASSERT_EQ(read_rules_text("pass dst TEST\n").code, 0);
    const std::string folder = test_folder();

    rules_read_result read = read_rules_file(folder);
    EXPECT_EQ(read.code, RULES_CANNOT_OPEN);
    EXPECT_EQ(read.output, "\a\aError: cannot open " + folder + ": a folder, not a file\n");
    EXPECT_EQ(tested.rules_processed, 1);
    EXPECT_EQ(tested.config.rule_count, 1);
}

TEST_F(RulesFaults, LineNumbersCountEveryLine)
{
    // Comment lines of each kind, blank lines and separator-only lines count.
    rules_read_result read = read_rules_text("# a\n/ b\n; c\n\n   \n\t,\npass dst OK\npass dst TEST-A\n");
    EXPECT_EQ(read.code, -9);
    EXPECT_EQ(read.output, "\a\aError: " + read.path + "[8]: invalid SSID range [0..15]: A:\npass dst TEST-A\n");

    // CR LF line ends read like LF ones and do not show in the line copy.
    tested = session{};
    read = read_rules_text("# a\r\npass dst TEST\r\npass bogus X\r\n");
    EXPECT_EQ(read.code, -7);
    EXPECT_EQ(read.output, "\a\aError: " + read.path + "[3]: command bogus invalid:\npass bogus X\n");
}

// The rest of a line past 255 characters belongs to that line: blanks and
// comment there are skipped, anything else refuses the line. Line numbers,
// in the messages and in the records, are the file's own.
TEST_F(RulesFaults, LongLines)
{
    const std::string first = "pass dst FIRST" + std::string(255 - 14, ' ');
    ASSERT_EQ(first.size(), 255u);
    const std::string separator = "#" + std::string(300, '-');
    struct row {
        std::string text;
        int32_t code;
        std::string message;  // "@" stands for "<file>[<line>]"
        uint16_t implicit;    // the implicit action left
        int16_t second_line;  // the line of the second record, 0 for none
    };
    const row rows[] = {
        // A comment's tail would have set the implicit rule to pass.
        {"drop implicit\n#" + std::string(254, '-') + " pass pass\n", 0, "Rules processed 0, implicit 1\n", IMPLICIT_DROP, 0},
        {first + "  \t \npass dst B\n", 0, "Rules processed 2, implicit 0\n", IMPLICIT_PASS, 2},
        {first + "\r\npass dst B\n", 0, "Rules processed 2, implicit 0\n", IMPLICIT_PASS, 2},
        {first + " ; pass src LONG\n" + separator + "\npass dst B\n", 0, "Rules processed 2, implicit 0\n",
         IMPLICIT_PASS, 3},
        {first + "pass src LONG\npass dst B\n", -74, "\a\aError: @: line too long (more than 255 characters):\n" + first + "\n",
         IMPLICIT_PASS, 0},
        {first + "\npass dst TEST-A\n", -9, "\a\aError: @: invalid SSID range [0..15]: A:\npass dst TEST-A\n",
         IMPLICIT_PASS, 2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text.substr(0, 20));
        tested = session{};
        rules_read_result read = read_rules_text(r.text);
        EXPECT_EQ(read.code, r.code);
        std::string expected = r.message;
        if (size_t at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, read.path + (r.code == -74 ? "[1]" : "[2]"));
        EXPECT_EQ(read.output, expected);
        EXPECT_EQ(tested.config.implicit_action, r.implicit);
        EXPECT_EQ(tested.rule_table[1].line, r.second_line);
        if (r.second_line != 0) {
            EXPECT_EQ(tested.rule_table[0].line, 1);
        }
    }
}

// Messages name the file's real line; a record's 16-bit line field holds
// at most 32767 (never wrapping to 0 or below).
TEST_F(RulesFaults, LineNumbersPastSixteenBits)
{
    struct row {
        int line;         // of the first rule; its duplicate follows on the next line
        int16_t field;    // the first record's line field
        int16_t next_field; // the duplicate's
    };
    const row rows[] = {
        {32766, 32766, 32767}, {32767, 32767, 32767}, {32768, 32767, 32767},
        {65535, 32767, 32767}, {65536, 32767, 32767}, {70000, 32767, 32767},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.line);
        tested = session{};
        std::string text(static_cast<size_t>(r.line - 1), '\n');
        text += "pass dst A\npass dst A\n";
        const rules_read_result read = read_rules_text(text);
        EXPECT_EQ(read.code, -71);
        EXPECT_EQ(read.output, "\a\aError: " + read.path + "[" + std::to_string(r.line + 1) +
                                   "]: Duplicate Rule on line " + std::to_string(r.line) + "\n");
        EXPECT_EQ(tested.rule_table[0].line, r.field);
        EXPECT_EQ(tested.rule_table[1].line, r.next_field);

        // A line refused on its own is named by its real number too.
        tested = session{};
        const rules_read_result bad = read_rules_text(std::string(static_cast<size_t>(r.line - 1), '\n') + "pass bogus\n");
        EXPECT_EQ(bad.output, "\a\aError: " + bad.path + "[" + std::to_string(r.line) + "]: command bogus invalid:\npass bogus\n");
    }
}

} // namespace
