/*
 * Holds the action-word and command-keyword tables and matches a word by abbreviation over a given
 * run of rows.
 */
#include "rules/rule_keywords.h"

#include "common/abbreviation.h"
#include "rules/rule_entry.h"

#include <span>

const std::array<rule_keyword, 3> rule_actions = {{
    {"drop", ACTION_DROP},
    {"pass", ACTION_PASS},
    {"implicit", ACTION_IMPLICIT},
}};

// Aliases are rows of their own, so "d" is ambiguous among drop, destin and dst, while "ds"
// selects dst.
const std::array<rule_keyword, 12> rule_keywords = {{
    {"implicit", RULE_IMPLICIT},
    {"pass", RULE_PASS},
    {"drop", RULE_DROP},
    {"destin", RULE_DESTIN},
    {"dst", RULE_DESTIN},
    {"source", RULE_SOURCE},
    {"src", RULE_SOURCE},
    {"circle", RULE_CIRCLE},
    {"compass", RULE_COMPASS},
    {"rectangle", RULE_RECTANGLE},
    {"sector", RULE_SECTOR},
    {"digi", RULE_DIGI},
}};

int match_rule_word(const char *word, const rule_keyword *rows, int count)
{
    return match_abbreviation(word, std::span<const rule_keyword>(rows, static_cast<size_t>(count)));
}
