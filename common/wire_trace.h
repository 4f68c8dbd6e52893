// The record of the wire: with --trace FILE, every event of every port
// (and of the emulator's line) goes to FILE as it happens, one line each,
// led by the seconds since the run began on the monotonic clock:
//
//   # brindlehost 2.83a trace; the run began at monotonic 8214.503917 s
//       0.0012 open COM1 (/dev/pts/3) at 19200: ok
//       0.0051 write 10 in 5.2 ms: 03 0a 76 65 72 73 69 6f 6e 0a  |..version.|
//       0.0520 read up to 200 within 2010 ms: 52 after 46.8 ms: 42 72 ...  |Brindlebox...|
//
// The utility's and the emulator's traces of one session lie side by side
// by their headers' start times.
//
// It is process-wide on purpose: the signal handlers and the fatal path,
// which must still record their ending, reach nothing else; it is set
// once at start-up and only written to after. Each event is formatted
// into a fixed buffer and written with one system call, never through a
// stdio buffer, so nothing is lost however the program ends. Off (the
// default) every call returns at once.
//
//   trace_start(path, program, version)   false when FILE cannot be made
//   trace_on()
//   trace_event(format, ...)               one line
//   trace_bytes(bytes, count, format, ...) one line, then the bytes
//   trace_signal_ending()                  from a signal handler: a prepared line
//   trace_stop()
#pragma once

#include <cstddef>
#include <cstdint>

bool trace_start(const char *path, const char *program, const char *version);
bool trace_on();
void trace_stop();

void trace_event(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The event's words, then the bytes in hexadecimal and as text (a dot for
// what is not printable), 32 a line.
void trace_bytes(const unsigned char *bytes, size_t count, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Async-signal-safe: writes the line prepared at the start, that a signal
// ends the run.
void trace_signal_ending();
