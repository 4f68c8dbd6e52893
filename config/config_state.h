// State of the configuration reading, read by the displays and the
// download.
//
//   digi_path_count          entries of the digi path in device_config
//   config_processed         a file was read to its end
//   config_reading_failed    the last reading stopped at an error
#pragma once

#include <cstdint>

// Entries of the digi path (the entries themselves are in device_config).
extern int32_t digi_path_count;
// Set once a configuration file has been read to its end without error.
extern int32_t config_processed;
// Set when the last reading of a configuration file stopped at an error
// after it had begun to fill the image (which then holds the defaults and
// the lines before the error); cleared by a reading that succeeds.
extern int32_t config_reading_failed;
