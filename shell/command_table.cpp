/*
 * Holds the shell's command table and looks typed words up in it. Each row pairs a command id with
 * its name, argument help and comment, plus a listed flag that keeps aliases out of the summary.
 * find_command takes a typed word as a case-insensitive prefix of a row's name, so an abbreviation
 * works only when one row alone begins with it. command_summary prints the listed rows, and after
 * the baud row it prints the host's baud rates with the default one in brackets.
 */
#include "shell/command_table.h"

#include "shell/arguments.h"
#include "shell/console.h"

#include <cctype>
#include <cstring>

const char program_version[] = "Version 2.83a";

const std::array<command_entry, 18> command_table = {{
    {1, CMD_HELP, "help", "", "Displays this summary (alias ?)"},
    {0, CMD_HELP, "?", "", "Displays this summary"},
    {1, CMD_REPEAT, ".", "", "Repeats the previous command"},
    {1, CMD_ANGLES, "angles", "", "Displays the Angles format used for Lat and Lon"},
    {1, CMD_BAUD, "baud", "baud", "Changes the baud rates on host and Brindlebox\n\t\t\t\tonce connected. Default [ ]"},
    {1, CMD_CONFIGURE, "configure", "file_name", "Reads a Configuration file"},
    {1, CMD_DCONFIGURE, "dconfigure", "", "Displays the Configuration"},
    {1, CMD_RULES, "rules", "file_name", "Reads a Rules file"},
    {1, CMD_DRULES, "drules", "", "Displays the Rules"},
    {1, CMD_DEDITPATH, "deditpath", "", "Displays the all the Path Edits"},
    {1, CMD_CONNECT, "connect", "com_port [baud]", "Connect to Brindlebox at optional baud\n\t\t\t\t(8 bits No Parity 1 Stop)"},
    {1, CMD_DISCONNECT, "disconnect", "", "Disconnect from the Brindlebox"},
    {1, CMD_DOWNLOAD, "download", "", "Download Configuration and Rules to Brindlebox"},
    {1, CMD_FIRMWARE, "firmware", "com_port file_name", "Update Brindlebox firmware from firmware file"},
    {1, CMD_SERIALTEST, "serialtest", "iterations", "Serial data test for the specified iterations"},
    {1, CMD_EXIT, "exit", "", "Exits this program (aliases quit, x)"},
    {0, CMD_EXIT, "quit", "", "Same as exit"},
    {0, CMD_EXIT, "x", "", "Same as exit"},
}};

namespace {

bool word_matches(const char *word, const char *name)
{
    size_t length = std::strlen(word);
    // A word longer than the name cannot be a prefix of it. For a shorter word, only the word's
    // own bytes are compared, so "CONF" matches "configure".
    if (length > std::strlen(name))
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(word[i])) !=
            std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

} // namespace

const command_entry *find_command(const char *word, bool *ambiguous)
{
    *ambiguous = false;
    const command_entry *found = nullptr;
    for (const command_entry &row : command_table) {
        if (!word_matches(word, row.name))
            continue;
        // A second matching row makes the word ambiguous. For example, "d" matches dconfigure,
        // drules, deditpath, disconnect and download, so null is returned with *ambiguous set; an
        // empty word matches every row.
        if (found != nullptr) {
            *ambiguous = true;
            return nullptr;
        }
        found = &row;
    }
    return found;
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
