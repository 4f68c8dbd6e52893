// The record of the wire: with --trace FILE, every event of every port
// (and of the emulator's line) goes to FILE as it happens, one line each,
// led by the seconds since the run began on the monotonic clock:
//
//   # brindlehost 2.83a trace; the run began at monotonic 8214.503917 s
//       0.0012 open COM1 (/dev/pts/3) at 19200: ok
//       0.0051 write 10: 03 0a 76 65 72 73 69 6f 6e 0a  |..version.|
//       0.0103 wrote 10 in 5.2 ms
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
// The record never holds up a dialogue (common/trace_file.h): an event
// the file does not take at once (a pipe whose reader stopped, a full
// disk) is counted as lost instead of waited for. The next event that
// goes out is led by a line with the count ("lost N events here"), on a
// line of its own even when the lost event went out in part, and the
// record's end (its last line, or a signal's) gives the count in all.
//
//   trace_start(path, program, version)   opened, or why not (trace_refusal_text)
//   trace_on()
//   trace_event(format, ...)               one line
//   trace_bytes(bytes, count, format, ...) one line, then the bytes
//   trace_signal_ending()                  from a signal handler: a prepared line
//   trace_writes_to(native)                whether a port is the trace's own file
//   trace_stop()                           the events lost in all (trace_say_losses)
#pragma once

#include "common/trace_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

trace_opening trace_start(const char *path, const char *program, const char *version);
bool trace_on();

// Ends the record (with the count of lost events as its last line, when
// there were any) and returns that count.
uint32_t trace_stop();

// Why the trace at `path` was not started, one line without a line end:
// "cannot create the trace file PATH: REASON" and its kind.
void trace_refusal_text(trace_opening outcome, int error, const char *path, char *buffer, size_t size);

// The events lost in all so far (trace_stop's count, while it runs).
uint32_t trace_losses();

// What the program says (on standard error) as it ends when the record
// lost events: one line, "PROGRAM: the trace FILE lost N events ...".
// Nothing when lost is 0.
void trace_say_losses(std::FILE *to, uint32_t lost);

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
// ends the run (after the count of lost events, if any, which standard
// error then gives as well).
void trace_signal_ending();

// Whether `native` (an open port: an fd on POSIX, a HANDLE's value on
// Windows) is the file the record goes to: writing the port would then
// write into the record and the record onto the wire.
bool trace_writes_to(std::intptr_t native);
