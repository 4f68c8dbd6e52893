// The emulator's option values: each mode reads its own options with
// these, so that every option refuses a bad value in the same words.
//
//   sim_option_number  a number in a range, alone or at the head of a text
//   sim_bad_option     the refusal: a message on stderr, exit status 2
#pragma once

// Prints "brindlesim: bad value for --NAME: VALUE" and ends with status 2.
[[noreturn]] void sim_bad_option(const char *name, const char *value);

// A decimal or 0x-prefixed number in low..high read from text, which is
// value itself or a part of it (value is what a refusal shows). With end
// given, *end gets the rest of text; without it the number must be the
// whole text. Anything else refuses the option.
long sim_option_number(const char *name, const char *text, const char *value, long low, long high,
                       const char **end = nullptr);
