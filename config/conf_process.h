// The configuration file reader: one keyword line after another into a
// configuration image.
//
//   conf_outcome read = conf_process(file_name, image)
//   read.code, read.began, read.digi_path_count   what the caller keeps of it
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
inline constexpr int32_t CONF_NUL_INSIDE = -13;    // a NUL byte with more than NULs and blanks after it
inline constexpr int32_t CONF_NO_HANDLER = -70;   // a keyword without a handler

// What a reading tells besides the image it filled.
struct conf_outcome {
    int32_t code = CONF_OK; // CONF_OK, or the fault that ended the reading
    // The file opened and the image was reset to the defaults: from here
    // on the image holds this reading's lines, whatever the code.
    bool began = false;
    // Entries of the digi path in the image (the entries are in the
    // image); 0 when no digi path line was read.
    int32_t digi_path_count = 0;
};

// Reads the configuration file into the image: restores the defaults
// (keeping rule_count and implicit_action), then stores every line's
// values. Stops at the first refused line with its message and code. On
// reaching the end of the file prints the count of keyword lines and
// returns CONF_OK. A file that does not open leaves the image untouched
// (began false).
conf_outcome conf_process(const char *file_name, config_image &image);
