// The one reader for every text line: standard input, configuration,
// rules and firmware files.
#pragma once

#include <cstddef>
#include <cstdio>

// Reads one line into buffer like a line read into a fixed buffer of
// `size` bytes: at most size - 1 characters, up to and including the line
// end, then a terminator. A carriage return directly before a line feed
// is dropped, so CR LF reads as LF on every platform, and a Ctrl-Z (0x1A)
// ends the input as text-mode reading on Windows does.
// Returns the number of characters stored (embedded NUL bytes included),
// or 0 when nothing could be read (end of input or a read error).
int read_text_line(std::FILE *stream, char *buffer, int size);

// What drop_line_end takes off the end of a line.
enum class line_end { line_feed, carriage_return_and_line_feed };

// Takes the line feed off the end of the text, and with
// carriage_return_and_line_feed a carriage return before it too. The text
// ends at its first NUL, as every reader sees it. Returns the length left.
size_t drop_line_end(char *text, line_end end = line_end::line_feed);
