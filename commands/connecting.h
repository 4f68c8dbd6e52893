// Connecting as the commands do it: the dialogue with the device and the
// messages the operator sees of it.
//
//   connect_port         "Connecting at N...", a fresh connect into the
//                        port, and its messages
//   show_connecting      "Connecting at N..."
//   show_connect_result  the messages of how a connect (fresh or after a
//                        speed change) ended
//
// A failed system read ends the program here, with its message, its pause
// and its ending.
#pragma once

#include "device/connection.h"
#include "serial/serial_port.h"

#include <cstdint>
#include <optional>

// Whether the device is connected at speed on the port named as the
// operator gave it.
bool connect_port(std::optional<serial_port> &port, const char *name, int32_t speed);

void show_connecting(int32_t speed);

// Whether the result is CONNECT_OK; name is the port's as the operator
// gave it.
bool show_connect_result(std::optional<serial_port> &port, connect_result result, const connect_report &report,
                         const char *name, int32_t speed);
