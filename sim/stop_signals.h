// The signals that ask the emulator to stop (SIGTERM, SIGINT, SIGHUP):
// blocked but in the link's waits, which let them in, so that none falls
// between the link's look at the request and its wait.
//
//   stop_signals_block()       at the start: the mask the waits wait with
//   stop_signals_request()     from the stop signal's handler
//   stop_signals_requested()   whether a stop has been asked for
#pragma once

#include <csignal>

// Blocks the stop signals; returns the mask of the waits, which lets them in.
sigset_t stop_signals_block();

// Async-signal-safe.
void stop_signals_request();

bool stop_signals_requested();
