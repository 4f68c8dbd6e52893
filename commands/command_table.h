// The shell's command table.
#pragma once

#include "commands/commands.h"

#include <array>
#include <cstdint>

struct command_entry {
    int32_t listed;        // non-zero when shown in the command summary
    int32_t id;            // command code; aliases share one
    const char *name;      // the command word
    const char *arguments; // argument text of the summary
    const char *comment;   // description of the summary
    // What the command does with the session and the words of its line
    // after the command word; true when it did. None for exit and ".".
    bool (*action)(session &work, command_words &words);
};

enum command_id : int32_t {
    CMD_DOWNLOAD = 0,
    CMD_FIRMWARE = 1,
    CMD_BAUD = 5,
    CMD_EXIT = 8,
    CMD_HELP = 22,
    CMD_DCONFIGURE = 23,
    CMD_DRULES = 24,
    CMD_ANGLES = 26,
    CMD_CONFIGURE = 28,
    CMD_RULES = 29,
    CMD_CONNECT = 30,
    CMD_DISCONNECT = 31,
    CMD_REPEAT = 33,
    CMD_SERIALTEST = 44,
    CMD_DEDITPATH = 49,
};

extern const std::array<command_entry, 18> command_table;

// The row that the word selects: case ignored, the word equals as many
// leading characters of the name as it has. Null when no row matches, or
// when more than one does (then *ambiguous is set).
const command_entry *find_command(const char *word, bool *ambiguous);

// Prints the command summary.
void command_summary();
