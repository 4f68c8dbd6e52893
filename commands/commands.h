// The actions of the commands that take arguments or talk to the device:
// one file each in this folder, named after the command (connect.cpp
// holds connect). The commands' table (command_table.h) names each row's
// action; the displays, which take no arguments, are
// the display functions of their subsystems (config/displays.h,
// rules/drules.h); help shows the summary from the table's own file
// (command_table.cpp), and exit has no action: the shell ends on it.
//
// Each returns whether it did what it was asked: a reading that ended with
// its processed message, a connection in the state asked for afterwards,
// both images acknowledged, a firmware update or serial test that
// succeeded. A missing or refused argument is a failure.
//
// Every action gets the session it works on and the words of its line
// after the command word; the shell has checked the connection the
// command's row needs before it runs.
//
//   X_command(work, words)   the action of command X, true when it did what it was asked
#pragma once

struct session;
class command_words;

bool angles_command(session &work, command_words &words);
bool configure_command(session &work, command_words &words);
bool rules_command(session &work, command_words &words);
bool connect_command(session &work, command_words &words);
bool disconnect_command(session &work, command_words &words);
bool baud_command(session &work, command_words &words);
bool download_command(session &work, command_words &words);
bool firmware_command(session &work, command_words &words);
bool serialtest_command(session &work, command_words &words);
