// Abbreviation matching against the command table.
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// AMBIGUOUS and UNKNOWN are the values selected_id returns in place of a row id, so that one
// column of the case table can hold all three outcomes.
constexpr int32_t AMBIGUOUS = -1;
constexpr int32_t UNKNOWN = -2;

// Folds find_command's two outputs into one value. The ambiguity flag wins over any row returned,
// and a null row with no ambiguity becomes UNKNOWN.
int32_t selected_id(const char *word)
{
    bool ambiguous = false;
    const command_entry *row = find_command(word, &ambiguous);
    if (ambiguous)
        return AMBIGUOUS;
    return row != nullptr ? row->id : UNKNOWN;
}

struct match_case {
    const char *word;
    int32_t id;
};

TEST(CommandMatch, ShortestFormsAndAmbiguities)
{
    // "c", "co" and "con" fit both connect and configure, so only "conn" and "conf" pick one.
    // Matching ignores case. A word longer than the full name, such as "configures" or "helpme",
    // matches nothing.
    const match_case cases[] = {
        {"h", CMD_HELP},         {"?", CMD_HELP},         {"a", CMD_ANGLES},
        {"b", CMD_BAUD},         {"conf", CMD_CONFIGURE}, {"dc", CMD_DCONFIGURE},
        {"r", CMD_RULES},        {"dr", CMD_DRULES},      {"de", CMD_DEDITPATH},
        {"conn", CMD_CONNECT},   {"di", CMD_DISCONNECT},  {"do", CMD_DOWNLOAD},
        {"f", CMD_FIRMWARE},     {"s", CMD_SERIALTEST},   {"e", CMD_EXIT},
        {"q", CMD_EXIT},         {"x", CMD_EXIT},         {".", CMD_REPEAT},
        {"c", AMBIGUOUS},        {"co", AMBIGUOUS},       {"con", AMBIGUOUS},
        {"d", AMBIGUOUS},        {"helpme", UNKNOWN},     {"HELP", CMD_HELP},
        {"Help", CMD_HELP},      {"he", CMD_HELP},        {"ConFIGure", CMD_CONFIGURE},
        {"configures", UNKNOWN}, {"xx", UNKNOWN},         {"serialtest", CMD_SERIALTEST},
    };
    for (const match_case &c : cases)
        EXPECT_EQ(selected_id(c.word), c.id) << "word: " << c.word;
}

TEST(CommandMatch, LongWordsNeverMatch)
{
    // A word far longer than any command name must come back unknown rather than be cut down to a
    // prefix of help.
    std::string word(5000, 'h');
    EXPECT_EQ(selected_id(word.c_str()), UNKNOWN);
    EXPECT_EQ(selected_id("helphelphelphelphelphelphelphelphelphelphelp"), UNKNOWN);
}

} // namespace
