// The actions of the commands that take arguments or talk to the device:
// one file each in this folder, named after the command (connect.cpp
// holds connect). The shell's command table (shell/command_table.cpp)
// names each row's action; the displays, which take no arguments, are
// the display functions of their subsystems (config/displays.h,
// rules/drules.h), and help and exit are the shell's own.
#pragma once

void angles_command();
void configure_command();
void rules_command();
void connect_command();
void disconnect_command();
void baud_command();
void download_command();
void firmware_command();
void serialtest_command();
