/*
 * Holds the table of every command word and the three things the shell asks of it: the row a typed
 * word selects, whether the connection suits that row, and the printed summary. The shell finds a
 * row with find_command, checks it with connection_allows, then calls the row's action. Rows
 * without an action, exit and ".", are handled by the shell itself. The display rows wrap display
 * functions of other subsystems so that every action has the same signature.
 */
#include "commands/command_table.h"

#include "commands/arguments.h"
#include "commands/commands.h"
#include "common/abbreviation.h"
#include "commands/session.h"
#include "common/console.h"
#include "config/displays.h"
#include "rules/drules.h"

namespace {

// The commands that always do what they are asked.
command_result show_summary(session &work, command_words &)
{
    // The speed marked is the one a connect without a speed word would use: gps_baud when the
    // image has a GPS, else host_baud.
    command_summary(default_link_speed(work.config));
    return true;
}
command_result show_configuration(session &work, command_words &)
{
    dconfigure(work.config, work.digi_path_count);
    return true;
}
command_result show_rules(session &work, command_words &)
{
    drules(work.config, work.rule_table);
    return true;
}
command_result show_path_edits(session &work, command_words &)
{
    deditpath(work.config);
    return true;
}

constexpr const char NOT_CONNECTED[] = "\a\aError: not Connected!\n";
constexpr auto NEEDS_LINK = connection_need::connected;
constexpr auto NEEDS_NO_LINK = connection_need::disconnected;

} // namespace

// Exit ends the shell's loop; "." as a word has no action.
const std::array<command_entry, 18> command_table = {{
    {1, CMD_HELP, "help", "", "Displays this summary (alias ?)", show_summary},
    {0, CMD_HELP, "?", "", "Displays this summary", show_summary},
    {1, CMD_REPEAT, ".", "", "Repeats the previous command", nullptr},
    {1, CMD_ANGLES, "angles", "", "Displays the Angles format used for Lat and Lon", angles_command},
    {1, CMD_BAUD, "baud", "baud", "Changes the baud rates on host and Brindlebox\n\t\t\t\tonce connected. Default [ ]",
     baud_command, NEEDS_LINK, "\a\aError: must be Connected before changing the Baud!\n"},
    {1, CMD_CONFIGURE, "configure", "file_name", "Reads a Configuration file", configure_command,
     connection_need::any, nullptr, 1},
    {1, CMD_DCONFIGURE, "dconfigure", "", "Displays the Configuration", show_configuration},
    {1, CMD_RULES, "rules", "file_name", "Reads a Rules file", rules_command, connection_need::any, nullptr, 1},
    {1, CMD_DRULES, "drules", "", "Displays the Rules", show_rules},
    {1, CMD_DEDITPATH, "deditpath", "", "Displays the all the Path Edits", show_path_edits},
    {1, CMD_CONNECT, "connect", "com_port [baud]",
     "Connect to Brindlebox at optional baud\n\t\t\t\t(8 bits No Parity 1 Stop)", connect_command, NEEDS_NO_LINK,
     "\a\aError: already Connected!\n"},
    {1, CMD_DISCONNECT, "disconnect", "", "Disconnect from the Brindlebox", disconnect_command,
     NEEDS_LINK, NOT_CONNECTED},
    {1, CMD_DOWNLOAD, "download", "", "Download Configuration and Rules to Brindlebox", download_command,
     NEEDS_LINK, NOT_CONNECTED},
    {1, CMD_FIRMWARE, "firmware", "com_port file_name", "Update Brindlebox firmware from firmware file",
     firmware_command, NEEDS_NO_LINK, "\a\aError: already Connected, Disconnect first!\n", 2},
    {1, CMD_SERIALTEST, "serialtest", "iterations", "Serial data test for the specified iterations",
     serialtest_command, NEEDS_LINK, NOT_CONNECTED},
    {1, CMD_EXIT, "exit", "", "Exits this program (aliases quit, x)", nullptr},
    {0, CMD_EXIT, "quit", "", "Same as exit", nullptr},
    {0, CMD_EXIT, "x", "", "Same as exit", nullptr},
}};

const command_entry *find_command(const char *word, bool *ambiguous)
{
    // Only a non-negative result is a row index; WORD_AMBIGUOUS and any other negative value give
    // null. For example, "con" begins both configure and connect, so it selects neither.
    const int match = match_abbreviation(word, command_table);
    *ambiguous = match == WORD_AMBIGUOUS;
    return match >= 0 ? &command_table[static_cast<size_t>(match)] : nullptr;
}

bool connection_allows(const command_entry &row, const session &work)
{
    // Whether a port is held is the only test of being connected.
    const bool is_connected = work.port.has_value();
    // The equality accepts a connected session for a row that needs connected and a free one for a
    // row that needs disconnected. For example, connect while a port is held gives false == true,
    // which refuses the command.
    if (row.connection == connection_need::any ||
        (row.connection == connection_need::connected) == is_connected)
        return true;
    // In the table, every row whose need is not any carries a refusal, so the text printed here is
    // never null.
    con_print("%s", row.refusal);
    return false;
}

void command_summary(int32_t default_speed)
{
    con_print("\n\t\tCommand Summary:\n%-10s %-20s %s\n", "Command", "Arguments", "Comments");
    for (const command_entry &row : command_table) {
        // The aliases ?, quit and x have listed 0 and do not appear.
        if (row.listed == 0)
            continue;
        con_print("%-10s %-20s %s\n", row.name, row.arguments, row.comment);
        if (row.id == CMD_BAUD) {
            con_print("%-10s Valid Baud Rates:\t", "");
            for (int32_t speed : host_baud_choices)
                con_print(speed == default_speed ? "[%ld] " : "%ld ", static_cast<long>(speed));
            con_print("\n");
        }
    }
}
