// Checks of an Intel HEX firmware file before it is sent to the device.
#pragma once

#include <cstdint>
#include <cstdio>

// Longest line piece the firmware file readers take at a time, and the
// size of their line buffers (the piece, a terminator).
inline constexpr int FIRMWARE_LINE_SIZE = 512;

// Largest data field of a record this utility accepts, in bytes.
inline constexpr uint32_t FIRMWARE_MAX_RECORD_BYTES = 128;

// Reads the next record of a firmware file, a line that begins with the
// record mark ":", into line (size bytes, so at most size - 1 characters
// at a time: a longer line comes in pieces, each a line of its own) and
// takes its line feed off; every line read, records or not, is counted in
// *line_number. Returns the record's length (up to its first NUL), or -1
// at the end of the file.
int32_t read_hex_record(std::FILE *fp, char *line, int size, uint32_t *line_number);

// The number written in hexadecimal in at most count characters of text:
// blanks and tabs, an optional sign, blanks and tabs, then hex digits up
// to the first other character or the end of the text. Never looks past
// count characters; no text or a count below 1 gives 0.
int32_t hex_value(const char *text, int32_t count);

// The sum modulo 256 of hex_value of each character pair of text (the
// record after its ":"); a single character left at the end is a pair of
// its own. 0 for a sound record.
uint8_t inhex_line_sum(const char *text);

// Results of inhexverify besides the record count.
enum inhex_result : int32_t {
    INHEX_NO_FILE = -1,
    INHEX_CHECKSUM = -2,  // the byte sum of a record is not 0
    INHEX_TYPE = -3,      // a type other than 00..05
    INHEX_LENGTH = -4,    // a line whose length does not match its count, or too short for its type
    INHEX_TOO_LONG = -5,  // more than 128 data bytes
    INHEX_ALIGNMENT = -6, // a data record not on a multiple of 4
    INHEX_EMPTY = -7,     // no record at all
};

// Reads the whole (open) file from its start and checks every record
// line. Returns the number of record lines, or one of the results above
// after its message.
int32_t inhexverify(std::FILE *fp);
