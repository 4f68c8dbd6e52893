// The rules file reader: compiles a rules file into rule_table,
// rule_count, implicit_action and rules_processed.
#pragma once

#include "rules/rule_entry.h"

#include <cstdint>

// Result codes of rules_process besides the per-line faults.
inline constexpr int32_t RULES_NO_PATH = -1;
inline constexpr int32_t RULES_CANNOT_OPEN = -2;
inline constexpr int32_t RULES_DUPLICATE = -71;
// The file opened but could not be read (a folder, or a read error).
inline constexpr int32_t RULES_CANNOT_READ = -73;

// Reads the rules file `path`. Returns 0 when the whole file was read
// without a fault, else the fault's negative code after its message.
//
// Lines are numbered from 1. Line numbers are 16-bit signed in the
// messages and in each record's `line`: lines after line 32767 all carry
// 32767, so a line number is never 0 or negative.
int32_t rules_process(const char *path);

// The line of the first of the `count` stored records that equals *rep in
// everything but its line, or 0 when none does; -1 when rep is null.
int32_t check_rule_dupe(int32_t count, const rule_entry *rep);
