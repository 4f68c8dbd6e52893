// Connecting as the commands do it: the dialogue with the device and the
// messages the operator sees of it.
//
//   connect_port         "Connecting at N...", a fresh connect into the
//                        port, and its messages
//   show_connecting      "Connecting at N..."
//   keep_connection      the port kept or let go after a connect (fresh or
//                        after a speed change)
//   show_connect_result  the messages of how such a connect ended
//
// A failed system read shows nothing here: its final fault comes back in
// the result, for the program to end with it.
#pragma once

#include "commands/commands.h"
#include "device/connection.h"
#include "serial/serial_port.h"

#include <cstdint>
#include <optional>

// Whether the device is connected at speed on the port named as the
// operator gave it.
command_result connect_port(std::optional<serial_port> &port, const device_timing &timing, const char *name,
                            int32_t speed);

void show_connecting(int32_t speed);

// Lets the port go after a connect that failed; a connection, a port held
// before a fresh connect, and a port whose read failed for good (the
// program's ending closes it) stay.
void keep_connection(std::optional<serial_port> &port, connect_result result);

// Succeeded when the result is CONNECT_OK; name is the port's as the
// operator gave it.
command_result show_connect_result(connect_result result, const connect_report &report, const char *name,
                                   int32_t speed);
