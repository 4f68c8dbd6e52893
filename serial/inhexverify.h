// Checks of an Intel HEX firmware file before it is sent to the device.
#pragma once

#include <cstdint>
#include <cstdio>

// Longest line piece the firmware file readers take at a time, and the
// size of their line buffers (the piece, a terminator).
inline constexpr int FIRMWARE_LINE_SIZE = 512;

// Largest data field of a record this utility accepts, in bytes.
inline constexpr uint32_t FIRMWARE_MAX_RECORD_BYTES = 128;

// The number written in hexadecimal in at most count characters of text:
// blanks and tabs, an optional sign, blanks and tabs, then hex digits up
// to the first other character or the end of the text. Never looks past
// count characters; no text or a count below 1 gives 0.
int32_t hex_value(const char *text, int32_t count);

// The sum modulo 256 of hex_value of each character pair of text (the
// record after its ":"); a single character left at the end is a pair of
// its own. 0 for a sound record.
uint8_t inhex_line_sum(const char *text);

// Reads the whole (open) file from its start and checks every record line.
// Returns the number of record lines, or after printing its message:
// -1 no file, -2 checksum, -3 type, -4 length (also for a record too short
// to hold its type field), -5 more than 128 data bytes, -6 data record not
// on a multiple of 4, -7 no record at all.
int32_t inhexverify(std::FILE *fp);
