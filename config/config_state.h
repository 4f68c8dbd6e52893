// State of the configuration reading, read by the displays and the
// download.
#pragma once

#include "common/reader_fault.h"

#include <cstdint>

// The configuration file being read and the number of lines read so far.
extern const char *conf_file_name;
extern int16_t conf_line_number;

// Entries of the digi path (the entries themselves are in device_config).
extern int32_t digi_path_count;
// Set once a configuration file has been read to its end without error.
extern int32_t config_processed;
// Set when the last reading of a configuration file stopped at an error
// after it had begun to fill the image (which then holds the defaults and
// the lines before the error); cleared by a reading that succeeds.
extern int32_t config_reading_failed;

// Prints a message about the line being read, "\a\aError: <file>[<line>]: "
// first and the copy of the line where `copy` says, and returns code.
int32_t conf_fault(int32_t code, line_copy_at copy, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// The same as a warning: the reading goes on.
void conf_warning(line_copy_at copy, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
