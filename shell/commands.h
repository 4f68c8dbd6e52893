// The command actions that the shell dispatches to, one per command id.
// Each lives in the folder of the subsystem that serves it.
#pragma once

void angles_command();      // angles/angles_command.cpp
void configure_command();   // config/configure_command.cpp
void dconfigure_command();  // config/dconfigure.cpp
void deditpath_command();   // config/deditpath.cpp
void rules_command();       // rules/rules_command.cpp
void drules_command();      // rules/drules.cpp
void connect_command();     // serial/connection_commands.cpp
void disconnect_command();  // serial/connection_commands.cpp
void baud_command();        // serial/connection_commands.cpp
void download_command();    // serial/download_command.cpp
void firmware_command();    // serial/firmware_command.cpp
void serialtest_command();  // serial/serialtest_command.cpp
