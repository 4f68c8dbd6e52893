/*
 * The connect, disconnect and baud shell commands each only pass their own id to command_invalid.
 */
#include "shell/commands.h"
#include "shell/command_table.h"
#include "shell/shell.h"

void connect_command() { command_invalid(CMD_CONNECT); }
void disconnect_command() { command_invalid(CMD_DISCONNECT); }
void baud_command() { command_invalid(CMD_BAUD); }
