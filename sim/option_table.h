// The emulator's option values: each mode reads its own options into its
// own record with these, so that every option refuses a bad value in the
// same words.
//
//   sim_option<R>        an option of the record R: its name and what it sets
//   sim_table_option     an option read by its table (switches, numbers, paths, readers)
//   sim_table_switch     whether the table holds the option as a switch, which takes no value
//   sim_mode_options     a mode's options: their reader and their --help text
//   sim_option_number    a number in a range, alone or at the head of a text
//   sim_bad_option       the refusal: a message on stderr, exit status 2
#pragma once

#include <cstring>
#include <span>
#include <variant>

struct sim_options;

// Prints "brindlesim: bad value for --NAME: VALUE" and ends with status 2.
[[noreturn]] void sim_bad_option(const char *name, const char *value);

// A decimal or 0x-prefixed number in low..high read from text, which is
// value itself or a part of it (value is what a refusal shows). With end
// given, *end gets the rest of text; without it the number must be the
// whole text. Anything else refuses the option.
long sim_option_number(const char *name, const char *text, const char *value, long low, long high,
                       const char **end = nullptr);

// Reads an option whose value has a shape of its own into the record
// (name without "--", value null for a bare option); refuses a bad value
// itself.
template <class Record>
using sim_option_reader = void (*)(Record &record, const char *name, const char *value);

// One option of a mode and the field of its record it sets: a switch (to
// flag_value; it takes no value), a number in low..high, or a text that
// may not be empty (a file name); or the reader of a value of another
// shape.
template <class Record>
struct sim_option {
    const char *name;
    std::variant<bool Record::*, int Record::*, long Record::*, const char * Record::*, sim_option_reader<Record>>
        target;
    long low = 0;
    long high = 0;
    bool flag_value = true;
};

// Reads the option `name` (without "--") into the record when the table
// holds it; false when it does not. A bad value refuses the option.
template <class Record>
bool sim_table_option(std::span<const sim_option<Record>> table, Record &record, const char *name, const char *value)
{
    for (const sim_option<Record> &option : table) {
        if (std::strcmp(option.name, name) != 0)
            continue;
        if (const auto *flag = std::get_if<bool Record::*>(&option.target)) {
            if (value != nullptr)
                sim_bad_option(name, value);
            record.*(*flag) = option.flag_value;
        } else if (const auto *number = std::get_if<int Record::*>(&option.target)) {
            record.*(*number) = static_cast<int>(sim_option_number(name, value, value, option.low, option.high));
        } else if (const auto *wide = std::get_if<long Record::*>(&option.target)) {
            record.*(*wide) = sim_option_number(name, value, value, option.low, option.high);
        } else if (const auto *text = std::get_if<const char * Record::*>(&option.target)) {
            if (value == nullptr || *value == '\0')
                sim_bad_option(name, value);
            record.*(*text) = value;
        } else {
            std::get<sim_option_reader<Record>>(option.target)(record, name, value);
        }
        return true;
    }
    return false;
}

// Whether the table holds `name` as a switch: the command line then gives
// it no value, and the word after it is an argument of its own.
template <class Record>
bool sim_table_switch(std::span<const sim_option<Record>> table, const char *name)
{
    for (const sim_option<Record> &option : table)
        if (std::strcmp(option.name, name) == 0)
            return std::holds_alternative<bool Record::*>(option.target);
    return false;
}

// A mode's options: what reads one into the mode's part of the whole
// record (false when the mode has no such option), whether one is a
// switch, and the text of them that --help shows.
struct sim_mode_options {
    bool (*read)(sim_options &options, const char *name, const char *value);
    bool (*is_switch)(const char *name);
    const char *usage;
};
