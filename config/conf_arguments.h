// What the configuration keywords' handlers share: the delimiter sets of
// their arguments and the taking of an argument with its refusals.
//
//   take_guarded(line, set, what)   the next token, or the code of its message
//   take_text(line, set, what)      ... refused when it holds a control character
//   missing(line, what, code)       the message of a missing argument
#pragma once

#include "config/conf_context.h"

#include <cstdint>

// Delimiter sets of the arguments.
inline constexpr char CONF_WORD_SET[] = " \t,";
inline constexpr char CONF_ARGUMENT_SET[] = "#/; \t,";
inline constexpr char CONF_PATH_SET[] = "#/;\t";
inline constexpr char CONF_ENTRY_SET[] = ", ";
inline constexpr char CONF_ICON_SET[] = " \t";

// A keyword's argument: the token, or none and the code its message
// ended the line with.
struct taken_argument {
    char *token;
    int32_t code;
};

// The message of a missing argument; returns code.
int32_t missing(const conf_context &line, const char *what, int32_t code);

// The next token; none, or one that begins inside a trailing comment, is
// missing.
taken_argument take_guarded(conf_context &line, const char *delimiters, const char *what);

// Refuses a value bound for the device that holds a control character:
// it would reach the device's packets and every display of the value.
int32_t refuse_control(const conf_context &line, const char *what, const char *text);

// The next token as take_guarded takes it, refused when it holds a
// control character.
taken_argument take_text(conf_context &line, const char *delimiters, const char *what);
