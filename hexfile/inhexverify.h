// The Intel HEX firmware file: reading its records and checking them
// before they are sent to the device. Prints its own messages.
//
//   inhex_check_file(file, name, summary)  the whole file checked: its record count, or its first fault
//   inhexverify(file)                the same for the count alone
//   read_hex_record(source, line, ...) the next record line, as the sender reads them
//   inhex_check_record(line, ...)    one record checked, its fault's message printed
//   inhex_record_fault, inhex_report_fault   the same in two steps: find, then print
//   inhex_is_end_record(line)        whether it is the end-of-file record
//   inhex_digest_add(digest, line)   a fingerprint of the records, to tell a changed file
//   hex_value, inhex_line_sum        the numbers of a record's text
#pragma once

#include "common/input_file.h"

#include <cstddef>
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
// at the end of the file and at the source's limit (source.over_limit()
// tells which).
int32_t read_hex_record(input_source &source, char *line, int size, uint32_t *line_number);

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
    INHEX_TOO_LARGE = -8, // it grew past the input limit while it was read
};

// The first fault of one record line as read by read_hex_record (length
// characters, its line feed taken off): 0 when it is sound, else one of
// the results above. Prints nothing.
int32_t inhex_record_fault(const char *line, size_t length);

// Prints the message of the fault that inhex_record_fault found in the
// record on line `number` of the file; nothing for 0.
void inhex_report_fault(int32_t fault, const char *line, unsigned long number);

// Checks one record line as read by read_hex_record (length characters,
// its line feed taken off), the record on line `number` of the file: 0
// when it is sound, else one of the results above after its message.
int32_t inhex_check_record(const char *line, size_t length, unsigned long number);

// Whether a sound record line is the end-of-file record (type 01).
bool inhex_is_end_record(const char *line);

// A fingerprint of a run of record lines: start from INHEX_DIGEST_START
// and add each line in turn. Two reads of a file that yield the same
// records in the same order give the same fingerprint.
inline constexpr uint64_t INHEX_DIGEST_START = 14695981039346656037ULL;
uint64_t inhex_digest_add(uint64_t digest, const char *line, size_t length);

// What the check learnt of a sound file, for those who read it again.
struct inhex_summary {
    int32_t records = 0;     // record lines
    bool end_record = false; // an end-of-file record among them
    uint64_t digest = INHEX_DIGEST_START;
};

// Reads the whole (open) file from its start and checks every record
// line. Returns the number of record lines (and fills summary), or one
// of the results above after its message. The file is read to the input
// limit at most, as every input file is: one still being written (or
// growing for ever) is refused there, named by `name` as typed.
int32_t inhex_check_file(std::FILE *fp, const char *name, inhex_summary &summary);

// inhex_check_file for the record count alone; the file named "Firmware
// file" in the message of the limit.
int32_t inhexverify(std::FILE *fp);
