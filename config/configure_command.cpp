/*
 * Handles the configure command by passing CMD_CONFIGURE to command_invalid.
 */
#include "shell/commands.h"
#include "shell/command_table.h"
#include "shell/shell.h"

void configure_command() { command_invalid(CMD_CONFIGURE); }
