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
    // The file read for sending is not the file that was checked: changed,
    // cut short or grown since, or a record no longer sound. Nothing is
    // sent once a difference has been seen.
    FIRMWARE_FILE_CHANGED = -15,
};

// How the progress of the record transfer is shown.
enum class firmware_progress_style {
    redrawn, // one line, drawn again over itself after each record
    lines,   // a line of its own at each tenth of the records and at the end, for a log
};

// What the caller decides about an update.
struct firmware_settings {
    firmware_progress_style progress = firmware_progress_style::redrawn;
};

// Replaces the device's firmware with the records of the Intel HEX file,
// through COM port `port` (1..20). One of the results above, after its
// messages.
//
// The file stays open from its check to its last record, and what is sent
// is proved to be what was checked: the file's stamp (common/file_stamp.h)
// before each record and at the end, each record checked again as it is
// read, the record count and the records' fingerprint at the end. A file
// without an end-of-file record is accepted with a warning before the
// operator's last chance to stop.
int32_t firmware(int32_t port, const char *file_name, const firmware_settings &settings = {});

// The same through the port named port ("COMn", or on POSIX a device path).
int32_t firmware_on(const char *port, const char *file_name, const firmware_settings &settings = {});

// Writes the progress line (no line end) for `sent` of `total` records.
void firmware_progress(int32_t sent, int32_t total);
