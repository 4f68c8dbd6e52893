/*
 * The rules shell command only passes CMD_RULES to command_invalid.
 */
#include "shell/commands.h"
#include "shell/command_table.h"
#include "shell/shell.h"

void rules_command() { command_invalid(CMD_RULES); }
