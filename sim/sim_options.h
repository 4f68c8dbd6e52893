// The emulator's option values: each mode reads its own options with
// these, so that every option refuses a bad value in the same words.
//
//   sim_mode_options   a mode's options: their table and their --help text
//   sim_table_option   an option read by its table (switches, numbers, paths, readers)
//   sim_table_switch   whether the table holds the option as a switch, which takes no value
//   sim_option_number  a number in a range, alone or at the head of a text
//   sim_bad_option     the refusal: a message on stderr, exit status 2
#pragma once

#include <span>
#include <variant>

// Reads an option whose value has a shape of its own (name without
// "--", value null for a bare option); refuses a bad value itself.
using sim_option_reader = void (*)(const char *name, const char *value);

// One option of a mode and the variable it sets: a switch (to flag_value;
// it takes no value), a number in low..high, or a text that may not be
// empty (a file name); or the reader of a value of another shape.
struct sim_option {
    const char *name;
    std::variant<bool *, int *, long *, const char **, sim_option_reader> target;
    long low = 0;
    long high = 0;
    bool flag_value = true;
};

// A mode's options: the table, and the text of them that --help shows.
struct sim_mode_options {
    std::span<const sim_option> table;
    const char *usage;
};

// Reads the option `name` (without "--") into its variable when the table
// holds it; false when it does not. A bad value refuses the option.
bool sim_table_option(std::span<const sim_option> table, const char *name, const char *value);

// Whether the table holds `name` as a switch: the command line then gives
// it no value, and the word after it is an argument of its own.
bool sim_table_switch(std::span<const sim_option> table, const char *name);

// Prints "brindlesim: bad value for --NAME: VALUE" and ends with status 2.
[[noreturn]] void sim_bad_option(const char *name, const char *value);

// A decimal or 0x-prefixed number in low..high read from text, which is
// value itself or a part of it (value is what a refusal shows). With end
// given, *end gets the rest of text; without it the number must be the
// whole text. Anything else refuses the option.
long sim_option_number(const char *name, const char *text, const char *value, long low, long high,
                       const char **end = nullptr);
