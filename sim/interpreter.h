// The device's command interpreter (prompt "Brindl> ").
//
//   interpreter_options                  its options
//   interpreter_start_speed()            where a device on a line of its own starts
//   interpreter_run()                    the device, until the link is gone
#pragma once

#include "sim/sim_options.h"

#include <cstdint>

extern const sim_mode_options interpreter_options;

// The speed at which the device starts on a line of its own (--speed, by
// default 19200).
uint32_t interpreter_start_speed();

// Runs the interpreter until the link is gone.
void interpreter_run();
