// The configuration file reader: one keyword line after another into a
// configuration image.
//
//   conf_process(file_name, image)   reads the file; 0 or the fault's code
#pragma once

#include "config/device_config.h"

#include <cstdint>

// Result codes of conf_process.
inline constexpr int32_t CONF_OK = 0;
inline constexpr int32_t CONF_NO_NAME = -1;       // no file name given
inline constexpr int32_t CONF_CANNOT_OPEN = -2;   // the file cannot be opened
inline constexpr int32_t CONF_CANNOT_READ = -3;   // opened, but a read failed (a folder, an I/O error)
inline constexpr int32_t CONF_TOO_LARGE = -4;     // the file grew past the input limit while it was read
inline constexpr int32_t CONF_BAD_KEYWORD = -7;   // unknown or ambiguous keyword
inline constexpr int32_t CONF_IN_COMMENT = -8;    // argument inside a comment; icon missing or wrong
inline constexpr int32_t CONF_BAD_ARGUMENT = -11; // argument missing or wrong, path edit refused
inline constexpr int32_t CONF_LINE_TOO_LONG = -12; // more than blanks and comment past 255 characters
inline constexpr int32_t CONF_NO_HANDLER = -70;   // a keyword without a handler

// Reads the configuration file into the image: restores the defaults
// (keeping rule_count and implicit_action), then stores every line's
// values. Stops at the
// first refused line with its message and code. On reaching the end of
// the file prints the count of keyword lines, sets config_processed and
// returns 0.
int32_t conf_process(const char *file_name, config_image &image);
