// The session: what the operator's commands work on from start-up to
// exit. The shell owns one and hands it to every command it runs.
//
//   session work;                  at start-up
//   work.port                      the connection: open while connected
//   work.run                       how the commands are being run
#pragma once

#include "serial/serial_port.h"

#include <optional>

// How the commands are being run.
struct command_run {
    bool scripted = false; // the commands of -e, not typed at the prompt
};

struct session {
    command_run run;
    // The port of the connection to the device: present while connected.
    // Dropping it closes the port.
    std::optional<serial_port> port;
};
