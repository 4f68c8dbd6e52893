// The rules display.
#include "rules/rule_keywords.h"
#include "tests/rules/rules_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Drules = rules_test;

// Printed after the rule count line whenever a rule is configured; the empty display leaves it
// out.
const char header[] = "\n#  Action Mods Command   Arguments\n";

TEST_F(Drules, WithoutRulesShowsTheImplicitAction)
{
    // The fixture's session is a fresh program's: implicit action not set.
    EXPECT_EQ(show_rules(), "No Rules are configured!  Implicit Rule Action is ?\n");

    // A file of only comments reads no rule, yet the implicit action shown becomes Pass.
    ASSERT_EQ(read_rules_text("# nothing\n").code, 0);
    EXPECT_EQ(show_rules(), "No Rules are configured!  Implicit Rule Action is Pass\n");

    // The line d i reads as drop implicit and turns the implicit action to Drop while the rule
    // count stays zero.
    ASSERT_EQ(read_rules_text("d i\n").code, 0);
    EXPECT_EQ(show_rules(), "No Rules are configured!  Implicit Rule Action is Drop\n");
}

TEST_F(Drules, GoldenFile)
{
    // Reads the same golden file as the record tests and compares the whole display in one go.
    ASSERT_EQ(read_rules_file(golden_rules_path).code, 0);
    EXPECT_EQ(show_rules(), golden_rules_display);
}

TEST_F(Drules, ImplicitRowShowsPassForAnyOtherValue)
{
    ASSERT_EQ(read_rules_text("drop dst TEST-5\n").code, 0);
    // Row 0 is the implicit rule and real rules count from 1; Mods leaves out the action bits, so
    // the record's flags 0x44 show as 40.
    std::string rows = std::string(header) + "0  Pass        Implicit \n1  Drop    40  destin    TEST-5   \n";
    EXPECT_EQ(show_rules(), "Rule count 1 plus Implicit\n" + rows);
    // 0x41 is neither the pass value nor the drop value, yet the row still shows Pass, while the
    // empty display shows an unset value as ?.
    tested.config.implicit_action = 0x41;
    EXPECT_EQ(show_rules(), "Rule count 1 plus Implicit\n" + rows);
    // Zeroing only the count brings back the empty display, although the rule table still holds
    // the rule.
    tested.config.rule_count = 0;
    EXPECT_EQ(show_rules(), "No Rules are configured!  Implicit Rule Action is ?\n");
}

// Extreme values: every argument text stays within its 19 characters.
// Radius and ranges have no upper bound; a value whose fixed-point text
// would not fit is shown in exponent form.
TEST_F(Drules, ArgumentTextsOfExtremeValues)
{
    // The lines cover the lowest latitudes and longitudes, radii on each side of the fixed-point
    // limit, a value past float range, and calls and digi entries at full length.
    ASSERT_EQ(read_rules_text("pass rectangle -90d, -180d, -89:30:00, -179:45:00\n"
                              "pass circle 999999900 -90d, -180d\n" // 999999872 as a float
                              "pass circle 1000000000 1d, 1d\n"
                              "pass circle 3e38 1d, 1d\n"
                              "pass circle 1e39 1d, 1d\n"
                              "pass sector 0d, 360d, 123456789012 1e39\n"
                              "pass dst ABCDEF\n"
                              "pass dst ABCDEF-15\n"
                              "pass digi 8 ABCDEF*\n")
                  .code,
              0);
    // 999999872 keeps three decimals while 1000000000 is already in exponent form, so the switch
    // lies between them; 1e39 overflows float and prints as inf.
    EXPECT_EQ(show_rules(), std::string("Rule count 9 plus Implicit\n") + header +
                                "0  Pass        Implicit \n"
                                "1  Pass    00  rectangle -90.000000 D Lat1, -180.00000  D Lon1, -89.500000 D Lat2, "
                                "-179.75000  D Lon2\n"
                                "2  Pass    00  circle    999999872.000 mi R, -90.000000 D Lat, -180.00000  D Lon \n"
                                "3  Pass    00  circle    1.000e+09 mi R, 1.000000   D Lat, 1.00000     D Lon \n"
                                "4  Pass    00  circle    3.000e+38 mi R, 1.000000   D Lat, 1.00000     D Lon \n"
                                "5  Pass    00  circle    inf mi R, 1.000000   D Lat, 1.00000     D Lon \n"
                                "6  Pass    00  sector    0.000 D Ang1, 360.000 D Ang2, 1.235e+11 In R, inf Out R\n"
                                "7  Pass    00  destin    ABCDEF   \n"
                                "8  Pass    40  destin    ABCDEF-15   \n"
                                "9  Pass    10  digi      8, ABCDEF*  \n");
}

// Records that the reader never makes: unknown type, action bits and
// direction code, shown without reading beyond the record.
TEST_F(Drules, RecordsOutsideTheReadersValues)
{
    // These records are written directly because the reader refuses such values; flags 0x83 hold
    // no action the display knows, so it shows ?, with mods 80.
    tested.rule_table[0] = rule_entry{};
    tested.rule_table[0].type = 99;
    tested.rule_table[0].flags = 0x83;
    tested.rule_table[1] = rule_entry{};
    tested.rule_table[1].type = RULE_COMPASS;
    tested.rule_table[1].flags = ACTION_DROP;
    // Direction code 200 is outside the compass directions and shows as Error Dir, while the zero
    // coordinates still print.
    tested.rule_table[1].cells[RULE_DIRECTION_AT] = 200;
    tested.config.rule_count = 2;
    tested.config.implicit_action = IMPLICIT_DROP;
    EXPECT_EQ(show_rules(), std::string("Rule count 2 plus Implicit\n") + header +
                                "0  Drop        Implicit \n"
                                "1  ?       80  ?            \n"
                                "2  Drop    00  compass   Error Dir, 0.000000   D Lat, 0.00000     D Lon \n");
}

// rule_type_name knows codes 50 to 59, the action words at 50 to 52 and the rule types at 53 to
// 59, and returns ? on both sides of that range, including negative codes.
TEST_F(Drules, RuleTypeNames)
{
    const struct {
        int type;
        const char *name;
    } names[] = {{53, "destin"}, {54, "source"}, {55, "circle"},   {56, "compass"}, {57, "rectangle"},
                 {58, "sector"}, {59, "digi"},   {50, "implicit"}, {51, "pass"},    {52, "drop"},
                 {0, "?"},       {60, "?"},      {-1, "?"}};
    for (const auto &n : names)
        EXPECT_STREQ(rule_type_name(n.type), n.name) << n.type;
}

} // namespace
