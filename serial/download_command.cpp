/*
 * The download shell command only passes CMD_DOWNLOAD to command_invalid.
 */
#include "shell/commands.h"
#include "shell/command_table.h"
#include "shell/shell.h"

void download_command() { command_invalid(CMD_DOWNLOAD); }
