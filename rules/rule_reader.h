// What the readers of a rules line's arguments share: the delimiter sets,
// the line they work on, and the readings of numbers and calls.
//
//   rule_context line{reading, cursor, rule}   the line after its rule type, the record it fills
//   read_rule_arguments(line)                  the arguments of the record's rule type
//   take_rule_argument(line, argument, &token) the next argument, or its missing message
//   read_call_text(line, text, kind)           a call into the record
//   read_rule_number(text), narrow_to_float(value)   numbers as the device holds them
#pragma once

#include "common/line_reader.h"
#include "common/token_cursor.h"
#include "rules/rule_entry.h"

#include <cstdint>

// Token separator sets of the rules file.
inline constexpr const char RULE_SET_WORD[] = " \t,";         // calls' neighbours, words, radius
inline constexpr const char RULE_SET_ARGUMENT[] = "#/; \t,";  // calls, ranges
inline constexpr const char RULE_SET_ANGLE[] = "\t,";         // angles inside a line
inline constexpr const char RULE_SET_LAST_ANGLE[] = "#/;\t,"; // the last angle of a line

// One rule line: the reading it came from (for the messages and the
// line's comment), the cursor standing after the rule type, and the
// record its arguments go to.
struct rule_context {
    const line_reader &reading;
    token_cursor &cursor;
    rule_entry &rule;
};

// Reads the arguments of the rule type of the record from the rest of the
// line into it. 0, or the fault code after its message.
int32_t read_rule_arguments(rule_context &line);

// An argument of a rule line: the set it is taken with, and the message
// and codes of a line without it and of one where it starts inside the
// comment.
struct rule_argument {
    const char *set;
    const char *missing; // the message of both, unless the comment has its own
    int32_t absent_code;
    int32_t comment_code;
    const char *comment_missing = nullptr; // the message inside the comment, where it differs
};

// Takes the next argument. Returns 0 and the token; or, when no token is
// left or it starts inside the comment, prints the matching missing
// message and returns its code.
int32_t take_rule_argument(rule_context &line, const rule_argument &argument, char **token);

// What a call text argument belongs to; chooses the messages.
enum class call_kind {
    destination,
    source,
    digi
};

// Reads a call text (prefix "*", any "*", "-SSID") into the record's call,
// ssid and flags. 0, or the fault code after its message.
int32_t read_call_text(rule_context &line, const char *text, call_kind kind);

// A double rounded to single precision as IEEE 754 does: values beyond
// the float range become infinities, NaN stays NaN.
float narrow_to_float(double value);

// The text read as a decimal number by the standard text-to-double
// conversion (no number: 0), narrowed to single precision.
float read_rule_number(const char *text);
