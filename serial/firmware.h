// The firmware update through the device's firmware loader.
#pragma once

#include <cstdint>

// The time, in whole seconds, at which the record transfer started.
extern int64_t firmware_start_time;

// The clock of the progress line: now in whole seconds. The wall clock
// unless a test points it elsewhere.
extern int64_t (*firmware_clock)();

// Results of firmware.
enum firmware_result : int32_t {
    FIRMWARE_OK = 0,
    FIRMWARE_NO_FILE_NAME = -1,
    FIRMWARE_CANNOT_OPEN = -2,
    FIRMWARE_BAD_FILE = -4,        // the file failed its check
    FIRMWARE_PORT_NOT_OPENED = -5, // at the first or the second opening
    FIRMWARE_NO_PROMPT = -6,       // the loader did not announce itself
    FIRMWARE_NOT_WRITTEN = -7,     // the interrupt, the reset or the sync not written
    FIRMWARE_NO_SYNC = -8,         // no acknowledgement of the sync
    FIRMWARE_IDENTIFIER_NOT_WRITTEN = -9,
    FIRMWARE_IDENTIFIER_REFUSED = -10, // no acknowledgement of the identifier
    FIRMWARE_RECORD_NOT_WRITTEN = -11,
    FIRMWARE_TOO_MANY_ERRORS = -12, // ten replies other than an acknowledgement
    FIRMWARE_LOADER_FATAL = -13,
    FIRMWARE_LOADER_FULL = -14,
};

// Replaces the device's firmware with the records of the Intel HEX file,
// through COM port `port` (1..20). One of the results above, after its
// messages.
int32_t firmware(int32_t port, const char *file_name);

// The same through the port named port ("COMn", or on POSIX a device path).
int32_t firmware_on(const char *port, const char *file_name);

// Writes the progress line (no line end) for `sent` of `total` records.
void firmware_progress(int32_t sent, int32_t total);
