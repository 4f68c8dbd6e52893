// The device's command interpreter (prompt "Brindl> ").
//
//   interpreter_option(name, value), interpreter_usage(out)   its options
//   interpreter_start_speed()            where a device on a line of its own starts
//   interpreter_run()                    the device, until the link is gone
#pragma once

#include <cstdint>
#include <cstdio>

// Takes the interpreter's own options (name without "--"); true when the
// option was its own. Exits with a message on a bad value.
bool interpreter_option(const char *name, const char *value);
void interpreter_usage(std::FILE *out);

// The speed at which the device starts on a line of its own (--speed, by
// default 19200).
uint32_t interpreter_start_speed();

// Runs the interpreter until the link is gone.
void interpreter_run();
