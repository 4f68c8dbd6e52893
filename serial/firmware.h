// The firmware update through the device's firmware loader.
#pragma once

#include <cstdint>

// The time, in whole seconds, at which the record transfer started.
extern int64_t firmware_start_time;

// The clock of the progress line: now in whole seconds. The wall clock
// unless a test points it elsewhere.
extern int64_t (*firmware_clock)();

// Replaces the device's firmware with the records of the Intel HEX file,
// through COM port `port` (1..20). 0 when every record was accepted, else
// a negative code after its message:
// -1 no file name, -2 file not opened, -4 file failed its check,
// -5 port not opened, -6 no loader prompt, -7 interrupt, reset or sync
// not written, -8 no sync acknowledgement, -9 identifier not written,
// -10 identifier not acknowledged, -11 record not written, -12 ten
// replies other than an acknowledgement, -13 loader reported a fatal
// error, -14 loader buffer full.
int32_t firmware(int32_t port, const char *file_name);

// Writes the progress line (no line end) for `sent` of `total` records.
void firmware_progress(int32_t sent, int32_t total);
