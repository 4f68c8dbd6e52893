// The change of the device's host speed: the device is told the new speed,
// then the port is opened again at it and the device's prompt looked for.
//
//   request_speed_change  sends "host N" to the device
//   reconnect_at_speed    reopens the held port at the new speed and checks
//                         the prompt (results and report of a connect,
//                         device/connection.h)
//
// Between the two the caller may show that it connects again. These print
// nothing, and never let the port go: its holder decides.
#pragma once

#include "common/device_timing.h"
#include "device/connection.h"
#include "serial/port_fault.h"
#include "serial/serial_port.h"

#include <cstdint>

// Tells the device to switch its host port to speed; the device answers
// nothing. false with the fault filled in when the command could not be
// written.
bool request_speed_change(serial_port &port, int32_t speed, port_fault &fault);

// Opens the port again at speed (CONNECT_OPEN_FAILED when that fails: the
// port is closed then), sends the wake-up line feed and looks for the
// device's prompt in the reply. A failed system read (CONNECT_PORT_FAILED)
// brings the port's final fault in the report.
connect_result reconnect_at_speed(serial_port &port, const device_timing &timing, int32_t speed,
                                  connect_report &report);
