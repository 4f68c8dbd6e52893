// The actions of the commands that take arguments or talk to the device:
// one file each in this folder, named after the command (connect.cpp
// holds connect). The command table (command_table.cpp)
// names each row's action; the displays, which take no arguments, are
// the display functions of their subsystems (config/displays.h,
// rules/drules.h), and help and exit are the shell's own.
//
// Each returns whether it did what it was asked: a reading that ended with
// its processed message, a connection in the state asked for afterwards,
// both images acknowledged, a firmware update or serial test that
// succeeded. A missing or refused argument is a failure.
#pragma once

// What a command may need to know of the run it is part of.
struct command_run {
    bool scripted = false; // the commands of -e, not typed at the prompt
};

bool angles_command();
bool configure_command();
bool rules_command();
bool connect_command();
bool disconnect_command();
bool baud_command();
bool download_command();
bool firmware_command(const command_run &run);
bool serialtest_command();
