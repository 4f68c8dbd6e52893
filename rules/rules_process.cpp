/*
 * Compiles a rules file, line by line, into the rule table and two configuration fields.
 * rules_process opens the file, resets the implicit action, the rule count and the table, then
 * passes each line to parse_rule_line. That function matches an action word and a command keyword.
 * The implicit, pass and drop keywords only set the implicit action; every other keyword fills the
 * next free record through read_rule_arguments. The first nonzero code stops the reading.
 */
#include "rules/rules_process.h"

#include "common/console.h"
#include "common/line_reader.h"
#include "common/token_cursor.h"
#include "config/device_config.h"
#include "rules/rule_keywords.h"
#include "rules/rule_reader.h"

#include <array>
#include <cstdio>

namespace {

constexpr reading_opening RULES_OPENING{"rules_process: Error: param rfp is invalid\n", RULES_NO_PATH,
                                        RULES_CANNOT_OPEN};
constexpr reading_refusals RULES_REFUSALS{RULES_CANNOT_READ, RULES_TOO_LARGE, RULES_LINE_TOO_LONG, RULES_NUL_INSIDE,
                                          line_copy_at::own_line};

// What the read in progress fills, and its counts.
struct rules_read {
    config_image &config; // the implicit action and the rule count
    rule_records &table;
    int32_t stored = 0;         // records stored so far; the next free slot
    // Counts each such line, even a repeat; the last one decides the implicit action.
    int32_t implicit_lines = 0; // implicit, pass and drop lines
    // The real line of each stored record, for the duplicate message: the
    // record's own field stops at 32767.
    std::array<int32_t, rule_limit> lines{};
};

int32_t set_implicit_rule(int32_t keyword, int32_t action, rules_read &read)
{
    // Only the implicit keyword uses the action word: "drop implicit" gives IMPLICIT_DROP. For
    // pass and drop the action word is ignored, so "pass drop" still gives IMPLICIT_DROP.
    if (keyword == RULE_IMPLICIT)
        read.config.implicit_action = action == ACTION_DROP ? IMPLICIT_DROP : IMPLICIT_PASS;
    else
        read.config.implicit_action = keyword == RULE_DROP ? IMPLICIT_DROP : IMPLICIT_PASS;
    ++read.implicit_lines;
    return 0;
}

int32_t add_rule(const line_reader &reading, token_cursor &cursor, int32_t keyword, int32_t action, rules_read &read)
{
    // stored is below rule_limit here, since parse_rule_line checks this first. Each slot starts
    // zeroed, so a short call stays zero-padded.
    rule_entry &rule = read.table[static_cast<size_t>(read.stored)];
    rule.flags = static_cast<uint8_t>(action);
    rule.type = static_cast<uint8_t>(keyword);
    // The record keeps the clamped 16-bit number; read.lines keeps the full line number for
    // messages.
    rule.line = reading.record_number();
    rule_context line{reading, cursor, rule};
    if (int32_t code = read_rule_arguments(line); code != 0)
        return code;
    // Compared only with the records already stored, before this one counts.
    const int32_t earlier = find_rule_dupe(read.table, read.stored, rule);
    if (earlier >= 0) {
        return reading.fault(RULES_DUPLICATE, line_copy_at::none, "Duplicate Rule on line %d",
                             read.lines[static_cast<size_t>(earlier)]);
    }
    // A record is kept only once its arguments and the duplicate check pass; otherwise the fault
    // ends the whole reading.
    read.lines[static_cast<size_t>(read.stored)] = reading.number();
    ++read.stored;
    return 0;
}

// Handles the reading's line: 0 when it was skipped or accepted, else
// the fault's code after its message.
int32_t parse_rule_line(line_reader &reading, rules_read &read)
{
    token_cursor cursor{reading.line()};
    char *word = cursor.next(RULE_SET_WORD);
    // Blank lines and lines whose first word starts a comment are skipped without a fault.
    if (word == nullptr || is_comment_char(word[0]))
        return 0;

    int action = match_rule_word(word, rule_actions.data(), static_cast<int>(rule_actions.size()));
    if (action == WORD_NO_MATCH) {
        return reading.fault(RULES_BAD_ACTION, line_copy_at::own_line, "action %s invalid", word);
    }
    if (action == WORD_AMBIGUOUS) {
        return reading.fault(RULES_BAD_ACTION, line_copy_at::own_line, "action %s ambiguous", word);
    }

    char *command = cursor.next(RULE_SET_WORD);
    if (command == nullptr)
        return reading.fault(RULES_NO_ARGUMENTS, line_copy_at::own_line, "missing arguments");
    if (is_comment_char(command[0]))
        return reading.fault(RULES_NO_COMMAND, line_copy_at::own_line, "missing command");
    // Checked before the keyword is matched, so after 30 records even an implicit, pass or drop
    // line faults with RULES_FULL.
    if (read.stored >= rule_limit) {
        return reading.fault(RULES_FULL, line_copy_at::own_line, "rule limit (%d) exceeded", rule_limit);
    }

    int keyword = match_rule_word(command, rule_keywords.data(), static_cast<int>(rule_keywords.size()));
    if (keyword == WORD_AMBIGUOUS) {
        return reading.fault(RULES_BAD_COMMAND, line_copy_at::own_line, "Ambiguous command %s", command);
    }
    if (keyword == WORD_NO_MATCH) {
        return reading.fault(RULES_BAD_COMMAND, line_copy_at::own_line, "command %s invalid", command);
    }

    // An alias row yields the same id as its full keyword, so "dst" and "destin" build identical
    // records.
    int32_t id = rule_keywords[static_cast<size_t>(keyword)].id;
    int32_t value = rule_actions[static_cast<size_t>(action)].id;
    if (id == RULE_IMPLICIT || id == RULE_PASS || id == RULE_DROP)
        return set_implicit_rule(id, value, read);
    return add_rule(reading, cursor, id, value, read);
}

} // namespace

rules_outcome rules_process(const char *path, config_image &config, rule_records &table)
{
    rules_outcome outcome;
    std::FILE *file = open_reading(path, RULES_OPENING, outcome.code);
    if (file == nullptr)
        return outcome;
    // Set before the clearing below, so a caller knows the table and fields belong to this reading
    // even when it faults.
    outcome.began = true;

    config.implicit_action = IMPLICIT_PASS;
    config.rule_count = 0;
    table = {};

    rules_read read{config, table};
    line_reader reading{path, file, line_end::line_feed};
    int32_t result = 0;
    // The loop ends at the end of the file, when next_line refuses a line, or at the first fault
    // from parse_rule_line.
    while (reading.next_line(RULES_REFUSALS, result)) {
        result = parse_rule_line(reading, read);
        if (result != 0)
            break;
    }
    outcome.code = result;
    // On a fault rule_count stays 0, even though the table may already hold records from earlier
    // lines.
    if (result != 0)
        return outcome;
    config.rule_count = static_cast<uint16_t>(read.stored);
    con_print("Rules processed %d, implicit %d\n", read.stored, read.implicit_lines);
    return outcome;
}
