// State shared by the configuration and rules readers and the displays.
#pragma once

#include <cstdint>

// The line being handled, cut into tokens in place, and an untouched copy
// of it without its line end for the messages.
extern char line_buffer[256];
extern char line_copy[256];
// The first '#', '/' or ';' of the line in line_buffer, or null.
extern char *comment_start;

// Sets line_copy (the line without a trailing LF) and comment_start from
// line_buffer after a line has been read into it.
void prepare_line();

// The configuration file being read and the number of lines read so far.
extern const char *conf_file_name;
extern int16_t conf_line_number;

// Entries of the digi path (the entries themselves are in device_config).
extern int32_t digi_path_count;
// Set once a configuration file has been read to its end without error.
extern int32_t config_processed;
