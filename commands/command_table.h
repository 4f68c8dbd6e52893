// The commands' table: every command word the operator may type, what it
// does, and what the shell must know of it before it runs.
//
//   find_command(word, &ambiguous)      the row a typed word selects
//   connection_allows(row, work)        the connection as the row needs it, else its refusal
//   row.action(work, words)             runs it
//   row.file_argument                   which argument is a file name (for completion)
//   command_summary(default_speed)      the help text
#pragma once

#include "commands/commands.h"

#include <array>
#include <cstdint>

// What a command needs of the connection before it may run.
enum class connection_need : uint8_t {
    any,          // runs connected or not
    connected,    // talks to the connected device
    disconnected, // opens a port of its own
};

struct command_entry {
    int32_t listed;        // non-zero when shown in the command summary
    int32_t id;            // command code; aliases share one
    const char *name;      // the command word
    const char *arguments; // argument text of the summary
    const char *comment;   // description of the summary
    // What the command does with the session and the words of its line
    // after the command word; true when it did. None for exit and ".".
    command_result (*action)(session &work, command_words &words);
    connection_need connection = connection_need::any;
    // The command's own message when the connection is not as it needs.
    const char *refusal = nullptr;
    // Which argument (1 the first after the command word) is a file name,
    // read up to a comma or tab; 0 when none is.
    int32_t file_argument = 0;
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

// Whether the session's connection is as the row needs it; false after
// the row's refusal.
bool connection_allows(const command_entry &row, const session &work);

// Prints the command summary; default_speed is marked among the speeds.
void command_summary(int32_t default_speed);
