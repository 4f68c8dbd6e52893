// Words abbreviated by the operator: commands at the prompt, keywords of
// the configuration file, action words and rule types of the rules file.
//
//   abbreviates(word, name)          whether the word is a start of the name, case ignored
//   same_word(a, b)                  the whole word, case ignored
//   match_abbreviation(word, rows)   the one row the word abbreviates, or WORD_NO_MATCH / WORD_AMBIGUOUS
#pragma once

#include "common/chars.h"

// Whether `word` abbreviates `name`: it is no longer than the name and
// equals, case ignored, as many of the name's first characters as it has.
constexpr bool abbreviates(const char *word, const char *name)
{
    for (; *word != '\0'; ++word, ++name)
        if (*name == '\0' || to_lower(*word) != to_lower(*name))
            return false;
    return true;
}

// Whether the two words are the same, case ignored.
constexpr bool same_word(const char *a, const char *b)
{
    return abbreviates(a, b) && abbreviates(b, a);
}

inline constexpr int WORD_NO_MATCH = -1;
inline constexpr int WORD_AMBIGUOUS = -2;

// The index of the one row (anything with a `name`) that the word
// abbreviates; WORD_NO_MATCH when none does, WORD_AMBIGUOUS when a
// second one does too, whatever it stands for.
template <typename Rows>
constexpr int match_abbreviation(const char *word, const Rows &rows)
{
    int found = WORD_NO_MATCH;
    int index = 0;
    for (const auto &row : rows) {
        if (abbreviates(word, row.name)) {
            if (found != WORD_NO_MATCH)
                return WORD_AMBIGUOUS;
            found = index;
        }
        ++index;
    }
    return found;
}
