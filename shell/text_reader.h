// The one reader for every text line: standard input, configuration,
// rules and firmware files.
#pragma once

#include <cstdio>

// Reads one line into buffer like a line read into a fixed buffer of
// `size` bytes: at most size - 1 characters, up to and including the line
// end, then a terminator. A carriage return directly before a line feed
// is dropped, so CR LF reads as LF on every platform, and a Ctrl-Z (0x1A)
// ends the input as text-mode reading on Windows does.
// Returns the number of characters stored (embedded NUL bytes included),
// or 0 when nothing could be read (end of input or a read error).
int read_text_line(std::FILE *stream, char *buffer, int size);
