// Where a failure of the serial port layer reaches the operator.
//
//   show_port_fault(fault)                  a fault that lets the run go on
//
// The port layer returns its failures as values (serial/port_fault.h);
// the commands show them here, with the layer's own message. A final
// fault goes up in the command's result: the shell ends the program with
// it (shell/final_fault.h).
#pragma once

#include "serial/port_fault.h"

// Shows the fault's message: on the console, or for a final fault on
// standard error (where the ending's lines go too).
void show_port_fault(const port_fault &fault);
