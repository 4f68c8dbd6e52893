// The file the record of the wire goes to (common/wire_trace.h), as the
// system sees it: opened so that it never holds up the program, and
// refused where writing to it would harm another run.
//
//   trace_file_open(path)                      an fd, or why there is none
//   trace_file_write(fd, bytes, size)          what went out without a wait
//   trace_file_same(fd, native)                whether a port is that file
//   trace_file_close(fd)
//
// The record must never stall a dialogue with the device: a pipe that
// nobody reads is refused at the open, and later writes take only what
// the file takes at once (a full pipe, a full disk take nothing). A
// regular file is held against a second run tracing to it (each would
// empty it and their lines would splice); devices such as /dev/null or a
// terminal are not, as they hold no record that could be spoiled.
#pragma once

#include <cstddef>
#include <cstdint>

enum class trace_opening {
    opened,
    not_made,         // cannot be opened or created: error says why
    pipe_not_read,    // a named pipe with nobody reading it yet
    held_by_other_run // another run holds it open for its record
};

struct trace_file_result {
    trace_opening outcome = trace_opening::not_made;
    int fd = -1;
    int error = 0; // the system's errno, for not_made
};

// Opens (or makes) the file for the record, empties a regular file once
// it is held, and never blocks on a pipe or a terminal.
trace_file_result trace_file_open(const char *path);

// Writes what the file takes at once: the count written, which is less
// than size when a pipe is full, a disk full, or the reader gone.
// Async-signal-safe on POSIX.
size_t trace_file_write(int fd, const char *bytes, size_t size);

// Whether `native` (an fd on POSIX, a HANDLE's value on Windows), open on
// some file or device, is the very file the trace fd writes to: the same
// file, or for a device node the same device.
bool trace_file_same(int fd, std::intptr_t native);

void trace_file_close(int fd);
