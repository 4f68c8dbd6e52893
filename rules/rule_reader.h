// Working state and helpers of one rules-file read, shared by the line
// parser and the argument readers.
#pragma once

#include "common/reader_fault.h"
#include "rules/rule_entry.h"

#include <cstdint>

// Token separator sets of the rules file.
inline constexpr const char RULE_SET_WORD[] = " \t,";         // calls' neighbours, words, radius
inline constexpr const char RULE_SET_ARGUMENT[] = "#/; \t,";  // calls, ranges
inline constexpr const char RULE_SET_ANGLE[] = "\t,";         // angles inside a line
inline constexpr const char RULE_SET_LAST_ANGLE[] = "#/;\t,"; // the last angle of a line

// The file name as given and the number of the line being handled.
extern const char *rule_file_name;
extern int16_t rule_line_number;

// Starts tokenising a line (line_buffer) for take_rule_token.
void begin_rule_tokens(char *line);

// The next token of the line in line_buffer, or null when none is left.
// The character that ends a token is consumed.
char *take_rule_token(const char *set);

// Prints a message about the line being read, "\a\aError: <file>[<line>]: "
// first and the copy of the line where `copy` says, and returns code.
int32_t rule_fault(int32_t code, line_copy_at copy, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Takes the next argument with `set`. Returns 0 and the token; or, when no
// token is left or it starts inside the comment, prints the matching
// missing message and returns its code.
int32_t take_rule_argument(const char *set, char **token, const char *absent_what, int32_t absent_code,
                           const char *comment_what, int32_t comment_code);

// A double rounded to single precision as IEEE 754 does: values beyond
// the float range become infinities, NaN stays NaN.
float narrow_to_float(double value);

// The text read as a decimal number by the standard text-to-double
// conversion (no number: 0), narrowed to single precision.
float read_rule_number(const char *text);

// Reads the arguments of the rule type of `rule` from the rest of the
// line into it. 0, or the fault code after its message.
int32_t read_rule_arguments(rule_entry &rule);

// What a call text argument belongs to; chooses the messages.
enum class call_kind {
    destination,
    source,
    digi
};

// Reads a call text (prefix "*", any "*", "-SSID") into the record's call,
// ssid and flags. 0, or the fault code after its message.
int32_t read_call_text(const char *text, call_kind kind, rule_entry &rule);
