// The session that the reader, display and download tests of one test
// program work on, as the shell's session is for the commands: the
// readings store what they tell into it as the commands do.
//
//   tested.config, tested.rule_table, tested.config_processed, ...
//   tested = session{};                    a fresh program's state
#pragma once

#include "commands/session.h"

inline session tested;
