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
// command's row needs before it runs. A read of the port that failed for
// good comes back in the result, and the shell ends the program with it
// after the command: the one place where the program ends that way.
//
//   X_command(work, words)   the action of command X: whether it did what it
//                            was asked, and a final fault if one came
#pragma once

#include "serial/port_fault.h"

#include <optional>

struct session;
class command_words;

struct command_result {
    // Most commands end with a plain yes or no.
    command_result(bool done) : succeeded(done) {} // NOLINT(google-explicit-constructor)

    // A failed system read: the command has shown nothing of it, and the
    // program is to end with this fault.
    static command_result ended_by(const port_fault &fault)
    {
        command_result result(false);
        result.final_fault = fault;
        return result;
    }

    bool succeeded = false;
    std::optional<port_fault> final_fault;
};

command_result angles_command(session &work, command_words &words);
command_result configure_command(session &work, command_words &words);
command_result rules_command(session &work, command_words &words);
command_result connect_command(session &work, command_words &words);
command_result disconnect_command(session &work, command_words &words);
command_result baud_command(session &work, command_words &words);
command_result download_command(session &work, command_words &words);
command_result firmware_command(session &work, command_words &words);
command_result serialtest_command(session &work, command_words &words);
