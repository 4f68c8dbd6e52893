#include "commands/command_table.h"

#include "commands/arguments.h"
#include "commands/commands.h"
#include "common/abbreviation.h"
#include "common/console.h"
#include "config/displays.h"
#include "rules/drules.h"

namespace {

// The commands that always do what they are asked.
bool show_summary(session &, command_words &)
{
    command_summary();
    return true;
}
bool show_configuration(session &, command_words &)
{
    dconfigure();
    return true;
}
bool show_rules(session &, command_words &)
{
    drules();
    return true;
}
bool show_path_edits(session &, command_words &)
{
    deditpath();
    return true;
}

} // namespace

// Exit ends the shell's loop; "." as a word has no action.
const std::array<command_entry, 18> command_table = {{
    {1, CMD_HELP, "help", "", "Displays this summary (alias ?)", show_summary},
    {0, CMD_HELP, "?", "", "Displays this summary", show_summary},
    {1, CMD_REPEAT, ".", "", "Repeats the previous command", nullptr},
    {1, CMD_ANGLES, "angles", "", "Displays the Angles format used for Lat and Lon", angles_command},
    {1, CMD_BAUD, "baud", "baud", "Changes the baud rates on host and Brindlebox\n\t\t\t\tonce connected. Default [ ]",
     baud_command},
    {1, CMD_CONFIGURE, "configure", "file_name", "Reads a Configuration file", configure_command},
    {1, CMD_DCONFIGURE, "dconfigure", "", "Displays the Configuration", show_configuration},
    {1, CMD_RULES, "rules", "file_name", "Reads a Rules file", rules_command},
    {1, CMD_DRULES, "drules", "", "Displays the Rules", show_rules},
    {1, CMD_DEDITPATH, "deditpath", "", "Displays the all the Path Edits", show_path_edits},
    {1, CMD_CONNECT, "connect", "com_port [baud]",
     "Connect to Brindlebox at optional baud\n\t\t\t\t(8 bits No Parity 1 Stop)", connect_command},
    {1, CMD_DISCONNECT, "disconnect", "", "Disconnect from the Brindlebox", disconnect_command},
    {1, CMD_DOWNLOAD, "download", "", "Download Configuration and Rules to Brindlebox", download_command},
    {1, CMD_FIRMWARE, "firmware", "com_port file_name", "Update Brindlebox firmware from firmware file",
     firmware_command},
    {1, CMD_SERIALTEST, "serialtest", "iterations", "Serial data test for the specified iterations",
     serialtest_command},
    {1, CMD_EXIT, "exit", "", "Exits this program (aliases quit, x)", nullptr},
    {0, CMD_EXIT, "quit", "", "Same as exit", nullptr},
    {0, CMD_EXIT, "x", "", "Same as exit", nullptr},
}};

const command_entry *find_command(const char *word, bool *ambiguous)
{
    const int match = match_abbreviation(word, command_table);
    *ambiguous = match == WORD_AMBIGUOUS;
    return match >= 0 ? &command_table[static_cast<size_t>(match)] : nullptr;
}

void command_summary()
{
    const int32_t default_speed = default_link_speed();
    con_print("\n\t\tCommand Summary:\n%-10s %-20s %s\n", "Command", "Arguments", "Comments");
    for (const command_entry &row : command_table) {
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
