// The rules reader: what a read leaves in the table and the configuration,
// the rule limit, duplicates, the implicit rule and the angle separators.
#include "rules/rule_keywords.h"
#include "rules/rule_reader.h"
#include "tests/rules/rules_support.h"
#include "tests/support/console_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using RulesReader = rules_test;

std::string numbered_rules(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "pass dst R" + std::to_string(i) + "\n";
    return text;
}

TEST_F(RulesReader, FileWithoutRules)
{
    rules_read_result read = read_rules_text("# only comments\n\n   \n; and blanks\n");
    EXPECT_EQ(read.code, 0);
    EXPECT_EQ(read.output, "Rules processed 0, implicit 0\n");
    EXPECT_EQ(tested.config.rule_count, 0);
    EXPECT_EQ(tested.config.implicit_action, IMPLICIT_PASS);
    EXPECT_EQ(tested.rules_processed, 1);

    tested = session{};
    read = read_rules_text("");
    EXPECT_EQ(read.code, 0);
    EXPECT_EQ(read.output, "Rules processed 0, implicit 0\n");
    EXPECT_EQ(tested.rules_processed, 1);
}

TEST_F(RulesReader, CtrlZEndsTheFile)
{
    rules_read_result read = read_rules_text("pass dst TEST\r\n\x1a\r\nbogus line\n");
    EXPECT_EQ(read.code, 0);
    EXPECT_EQ(read.output, "Rules processed 1, implicit 0\n");
}

// A failed read keeps the records stored before the fault but counts none.
TEST_F(RulesReader, FailedReadLeavesRecordsUncounted)
{
    ASSERT_EQ(read_rules_text(numbered_rules(6)).code, 0);
    ASSERT_EQ(tested.config.rule_count, 6);

    rules_read_result read = read_rules_text("drop implicit\n" + numbered_rules(4) + "pass dst BAD-X\n");
    EXPECT_EQ(read.code, -9);
    EXPECT_EQ(tested.config.rule_count, 0);
    EXPECT_EQ(tested.rules_processed, 0);
    EXPECT_EQ(tested.config.implicit_action, IMPLICIT_DROP); // the last value set stays
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tested.rule_table[static_cast<size_t>(i)].line, i + 2);
    // The earlier read's fifth and sixth records were cleared by the reset;
    // the faulty line's slot holds only what it set before failing.
    EXPECT_EQ(record_bytes(tested.rule_table[5]), record_bytes(rule_entry{}));
    EXPECT_EQ(record_bytes(tested.rule_table[4]).substr(0, 3 * 6 - 1), "00 00 00 00 00 00");
    EXPECT_EQ(show_rules(), "No Rules are configured!  Implicit Rule Action is Drop\n");
}

TEST_F(RulesReader, ThirtyRulesFillTheTable)
{
    rules_read_result read = read_rules_text(numbered_rules(30));
    EXPECT_EQ(read.code, 0);
    EXPECT_EQ(read.output, "Rules processed 30, implicit 0\n");
    EXPECT_EQ(tested.config.rule_count, 30);
    EXPECT_EQ(tested.rule_table[29].line, 30);

    // The limit is tested before the keyword: implicit lines and unknown
    // commands after 30 rules fail with it too; lines without a command do not.
    for (const char *extra : {"pass dst R30", "pass drop", "implicit implicit", "pass bogus"}) {
        tested = session{};
        read = read_rules_text(numbered_rules(30) + "# comment\n" + extra + "\n");
        EXPECT_EQ(read.code, -6) << extra;
        EXPECT_EQ(read.output, "\a\aError: " + read.path + "[32]: rule limit (30) exceeded:\n" + extra + "\n");
        EXPECT_EQ(tested.config.rule_count, 0);
    }
    tested = session{};
    read = read_rules_text(numbered_rules(30) + "pass\n");
    EXPECT_EQ(read.code, -72);
}

TEST_F(RulesReader, DuplicatesNameTheEarlierLine)
{
    rules_read_result read = read_rules_text("pass dst TEST\n# x\npass circle 5 1d, 2d\ndrop circle 5 1d, 2d\n"
                                             "p CIRCLE 5.0 1d, 2d# same geometry, same action\n");
    EXPECT_EQ(read.code, -71);
    EXPECT_EQ(read.output, "\a\aError: " + read.path + "[5]: Duplicate Rule on line 3\n");

    // Equal records, written differently, refused; not equal (other action,
    // other letter case of a destination, SSID 0 against no SSID, prefix
    // against whole call) accepted.
    struct pair_case {
        const char *first;
        const char *second;
        bool duplicate;
    };
    const pair_case pairs[] = {
        {"pass digi * WIDE", "pass digi 0 wide", true},
        {"pass dst AB*", "pass dst AB*CD", true},
        {"pass dst *", "pass dst *X-3", true},
        {"pass src ab-03", "pass source ab-3", true},
        {"pass sector 10d, 20d, 1", "pass sector 10d, 20d, 1 # no outer range", true},
        {"pass dst TEST", "drop dst TEST", false},
        {"pass dst TEST", "implicit dst TEST", false},
        {"pass dst test", "pass dst TEST", false},
        {"pass dst TEST", "pass dst TEST-0", false},
        {"pass dst TEST", "pass dst TEST*", false},
        {"pass dst TEST", "pass src TEST", false},
    };
    for (const pair_case &p : pairs) {
        SCOPED_TRACE(p.second);
        tested = session{};
        read = read_rules_text(std::string(p.first) + "\n" + p.second + "\n");
        EXPECT_EQ(read.code, p.duplicate ? -71 : 0) << read.output;
        if (p.duplicate) {
            EXPECT_EQ(read.output, "\a\aError: " + read.path + "[2]: Duplicate Rule on line 1\n");
        }
    }
}

// A dash at the end of a call is no SSID 0: the fault shows the character
// after the dash, here the terminator.
TEST_F(RulesReader, DashWithoutSsidIsRefused)
{
    rules_read_result read = read_rules_text("pass dst TEST-\n");
    EXPECT_EQ(read.code, -9);
    EXPECT_EQ(read.output, "\a\aError: " + read.path + "[1]: invalid SSID range [0..15]: " + std::string(1, '\0') +
                               ":\npass dst TEST-\n");
}

TEST_F(RulesReader, CheckRuleDupeWithoutRecord)
{
    int32_t result = 0;
    std::string output = capture_output([&] { result = check_rule_dupe(tested.rule_table, 0, nullptr); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(output, "check_rule_dupe: Error: param rep is invalid\n");
}

TEST_F(RulesReader, ImplicitLinesAndWordMatching)
{
    // Implicit, pass and drop lines count as implicit lines, whatever they set.
    struct implicit_case {
        const char *text;
        uint16_t action;
        int rules;
        const char *output;
    };
    const implicit_case cases[] = {
        {"d i\n", IMPLICIT_DROP, 0, "Rules processed 0, implicit 1\n"},
        {"drop implicit\n", IMPLICIT_DROP, 0, "Rules processed 0, implicit 1\n"},
        {"pass implicit\n", IMPLICIT_PASS, 0, "Rules processed 0, implicit 1\n"},
        {"implicit implicit\n", IMPLICIT_PASS, 0, "Rules processed 0, implicit 1\n"},
        {"drop pass\n", IMPLICIT_PASS, 0, "Rules processed 0, implicit 1\n"},
        {"pass drop\n", IMPLICIT_DROP, 0, "Rules processed 0, implicit 1\n"},
        {"I DROP and the rest is ignored\n", IMPLICIT_DROP, 0, "Rules processed 0, implicit 1\n"},
        {"pass drop\nP DS TEST\nimplicit pass\n", IMPLICIT_PASS, 1, "Rules processed 1, implicit 2\n"},
        {"pass drop\nP DS TEST\nimplicit pass\ndrop drop\n", IMPLICIT_DROP, 1, "Rules processed 1, implicit 3\n"},
        {"pass implicit\nd pa\nPa Dr\n", IMPLICIT_DROP, 0, "Rules processed 0, implicit 3\n"},
    };
    for (const implicit_case &c : cases) {
        SCOPED_TRACE(c.text);
        tested = session{};
        rules_read_result read = read_rules_text(c.text);
        EXPECT_EQ(read.code, 0) << read.output;
        EXPECT_EQ(read.output, c.output);
        EXPECT_EQ(tested.config.implicit_action, c.action);
        EXPECT_EQ(tested.config.rule_count, c.rules);
    }

    // Every keyword abbreviation that selects one row.
    struct word_case {
        const char *word;
        int id;
    };
    const word_case words[] = {{"p", RULE_PASS},
                               {"i", RULE_IMPLICIT},
                               {"de", RULE_DESTIN},
                               {"ds", RULE_DESTIN},
                               {"so", RULE_SOURCE},
                               {"sr", RULE_SOURCE},
                               {"ci", RULE_CIRCLE},
                               {"co", RULE_COMPASS},
                               {"r", RULE_RECTANGLE},
                               {"se", RULE_SECTOR},
                               {"di", RULE_DIGI},
                               {"DROP", RULE_DROP},
                               {"Rectangle", RULE_RECTANGLE}};
    for (const word_case &w : words) {
        int row = match_rule_word(w.word, rule_keywords.data(), static_cast<int>(rule_keywords.size()));
        ASSERT_GE(row, 0) << w.word;
        EXPECT_EQ(rule_keywords[static_cast<size_t>(row)].id, w.id) << w.word;
    }
    for (const char *word : {"d", "s", "c"})
        EXPECT_EQ(match_rule_word(word, rule_keywords.data(), static_cast<int>(rule_keywords.size())), WORD_AMBIGUOUS)
            << word;
    for (const char *word : {"dsts", "x", "circles"})
        EXPECT_EQ(match_rule_word(word, rule_keywords.data(), static_cast<int>(rule_keywords.size())), WORD_NO_MATCH)
            << word;
}

// Latitude and longitude are separated by a comma or a tab, never by a
// blank alone; the texts keep their blanks and go to the angle parser as
// they are.
TEST_F(RulesReader, CircleLatitudeLongitudeSeparators)
{
    rules_read_result read = read_rules_text("pass circle 5 35:00:00, -120:00:00\n"
                                             "pass circle 6 35:00:00\t-120:00:00\n"
                                             "pass circle 7 N35d, W120d\n"
                                             "pass circle 8 35:00:00 , -120:00:00\n");
    ASSERT_EQ(read.code, 0) << read.output;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rule_float(tested.rule_table[i], 1), 35.0f) << i;
        EXPECT_EQ(rule_float(tested.rule_table[i], 2), -120.0f) << i;
    }

    // With a blank only, both go to the angle parser as one latitude text.
    tested = session{};
    read = read_rules_text("pass circle 5 35:00:00 -120:00:00\n");
    EXPECT_EQ(read.code, -19);
    EXPECT_NE(read.output.find("\a\aError: Colon format: must have 2 colons"), std::string::npos) << read.output;
    EXPECT_NE(
        read.output.find("\a\aError: " + read.path +
                         "[1]: invalid Latitude range [-90..90]: 340282346638528859811704183484516925440.000000:\n"
                         "pass circle 5 35:00:00 -120:00:00\n"),
        std::string::npos)
        << read.output;

    // A DMC latitude followed by a blank is refused by the angle parser.
    tested = session{};
    read = read_rules_text("pass circle 5 N35d , W120d\n");
    EXPECT_EQ(read.code, -19);
    EXPECT_EQ(read.output.find("\a\aInternal Error: pointer mismatch\n"), 0u) << read.output;
    EXPECT_NE(
        read.output.find("[1]: invalid Latitude range [-90..90]: 340282346638528859811704183484516925440.000000:"),
        std::string::npos)
        << read.output;
}

TEST_F(RulesReader, RangeBoundsAreInclusive)
{
    rules_read_result read = read_rules_text("pass circle 0.001 90d, -180d\n"
                                             "pass rectangle -90d, 180d, 90d, -180d\n"
                                             "pass sector 0d, 360d, 0\n"
                                             "pass digi 8 W\n"
                                             "pass dst T-15\n");
    ASSERT_EQ(read.code, 0) << read.output;
    EXPECT_EQ(rule_float(tested.rule_table[0], 1), 90.0f);
    EXPECT_EQ(rule_float(tested.rule_table[0], 2), -180.0f);
    EXPECT_EQ(rule_float(tested.rule_table[2], 1), 360.0f);
    EXPECT_EQ(rule_float(tested.rule_table[2], 3), 0.0f);
}

// Radius and ranges go through the standard text-to-double conversion and
// are narrowed to single precision before the range test.
TEST_F(RulesReader, DecimalNumbersAreNarrowedBeforeTheTest)
{
    rules_read_result read = read_rules_text("pass circle 1e-50 1d, 1d\n");
    EXPECT_EQ(read.code, -16); // positive as a double, zero as a float
    EXPECT_NE(read.output.find("must be > 0: 0.000000:"), std::string::npos) << read.output;

    tested = session{};
    read = read_rules_text("pass sector 1d, 2d, 1 1.00000001\n"); // equal once narrowed
    EXPECT_EQ(read.code, -66);

    tested = session{};
    read = read_rules_text("pass circle 0x10 1d, 1d\n"
                           "pass circle 1e40 1d, 1d\n"
                           "pass circle 2.5e3xyz 1d, 1d\n"
                           "pass sector 1d, 2d, 3e38 1e39\n");
    ASSERT_EQ(read.code, 0) << read.output;
    EXPECT_EQ(rule_float(tested.rule_table[0], 0), 16.0f);
    EXPECT_EQ(rule_float(tested.rule_table[1], 0), std::numeric_limits<float>::infinity());
    EXPECT_EQ(rule_float(tested.rule_table[2], 0), 2500.0f);
    EXPECT_EQ(rule_float(tested.rule_table[3], 2), 3e38f);
    EXPECT_EQ(rule_float(tested.rule_table[3], 3), std::numeric_limits<float>::infinity());
}

TEST_F(RulesReader, NarrowingRoundsLikeIeee)
{
    constexpr float largest = std::numeric_limits<float>::max();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct narrow_case {
        double value;
        float expected;
    };
    const narrow_case cases[] = {
        {2.5, 2.5f},
        {0x1.fffffep127, largest},
        {0x1.fffffefffffffp127, largest}, // below the halfway point
        {0x1.ffffffp127, inf},            // halfway: ties to even
        {1e300, inf},
        {-0x1.fffffep127, -largest},
        {-1e300, -inf},
        {std::numeric_limits<double>::infinity(), inf},
    };
    for (const narrow_case &c : cases)
        EXPECT_EQ(narrow_to_float(c.value), c.expected) << c.value;
    EXPECT_TRUE(std::isnan(narrow_to_float(std::nan(""))));
}

TEST_F(RulesReader, SectorOuterRangeIsOptional)
{
    rules_read_result read = read_rules_text("pass sector 10d, 20d, 2.5 # no outer range\n"
                                             "pass sector 10d, 20d, 3;5\n"
                                             "pass sector 10d, 20d, 4,\n");
    ASSERT_EQ(read.code, 0) << read.output;
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(rule_float(tested.rule_table[i], 3), 0.0f) << i;
    EXPECT_EQ(rule_float(tested.rule_table[1], 2), 3.0f);
}

} // namespace
