// Where a failure of the serial port layer reaches the operator.
//
//   show_port_fault(fault)                  a fault that lets the run go on
//   end_after_final_fault(port, fault)      a final fault: the program ends
//
// The port layer returns its failures as values (serial/port_fault.h);
// the commands show them here, with the layer's own message.
#pragma once

#include "serial/port_fault.h"
#include "serial/serial_port.h"

#include <optional>

// Shows the fault's message: on the console, or for a final fault on
// standard error (where the ending's lines go too).
void show_port_fault(const port_fault &fault);

// Ends the program after a final fault: the message and "Return code N,
// system error code E" on standard error, the port closed (its device is
// free during the pause, so an adapter plugged in again gets its old name
// back), a 5 s pause, and an abnormal end without a core file.
[[noreturn]] void end_after_final_fault(std::optional<serial_port> &port, const port_fault &fault);
[[noreturn]] void end_after_final_fault(serial_port &port, const port_fault &fault);
