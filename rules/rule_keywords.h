// The words of a rules-file line: the action words and the command
// keywords, with their abbreviation matching.
//
//   match_rule_word(word, rows, count)   the row a word selects in rule_actions or rule_keywords
//   rule_type_name(type)                 the keyword a record's type is shown as
#pragma once

#include "common/abbreviation.h"

#include <array>
#include <cstdint>

struct rule_keyword {
    const char *name;
    int32_t id; // action value for an action word, rule type for a keyword
};

// drop 4, pass 8, implicit 16, in this order.
extern const std::array<rule_keyword, 3> rule_actions;
// implicit, pass, drop, then the rule types; dst and src are aliases.
extern const std::array<rule_keyword, 12> rule_keywords;

// The index of the one row whose name begins with `word` (case ignored, the
// word no longer than the name); WORD_NO_MATCH or WORD_AMBIGUOUS otherwise.
// Every row counts, aliases with the same id included.
int match_rule_word(const char *word, const rule_keyword *rows, int count);

// The name of the first keyword row with this id, or "?".
const char *rule_type_name(int type);
