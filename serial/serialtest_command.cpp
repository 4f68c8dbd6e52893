/*
 * Handles the serialtest command by passing its command-table entry, CMD_SERIALTEST, to
 * command_invalid.
 */
#include "shell/commands.h"
#include "shell/command_table.h"
#include "shell/shell.h"

void serialtest_command() { command_invalid(CMD_SERIALTEST); }
