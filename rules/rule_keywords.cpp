#include "rules/rule_keywords.h"

#include "rules/rule_entry.h"

#include <cctype>

const std::array<rule_keyword, 3> rule_actions = {{
    {"drop", ACTION_DROP},
    {"pass", ACTION_PASS},
    {"implicit", ACTION_IMPLICIT},
}};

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

namespace {

bool is_abbreviation(const char *word, const char *name)
{
    for (; *word != '\0'; ++word, ++name) {
        if (*name == '\0')
            return false;
        if (std::tolower(static_cast<unsigned char>(*word)) != std::tolower(static_cast<unsigned char>(*name)))
            return false;
    }
    return true;
}

} // namespace

int match_rule_word(const char *word, const rule_keyword *rows, int count)
{
    int found = WORD_NO_MATCH;
    for (int i = 0; i < count; ++i) {
        if (!is_abbreviation(word, rows[i].name))
            continue;
        if (found != WORD_NO_MATCH)
            return WORD_AMBIGUOUS;
        found = i;
    }
    return found;
}
