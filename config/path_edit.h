// Path edits: the substitutepath and deletepath lines of the
// configuration file, stored into the path_edits and subst_paths tables
// of the configuration image.
//
//   path_edit_add(reading, image, kind, name, text)   one line's edit into the image
//   check_path_edit_dupe(image, entry)                 whether an entry is there already
#pragma once

#include <cstdint>

#include "common/line_reader.h"
#include "config/device_config.h"

// The kinds that path_edit_add takes.
inline constexpr int32_t PATH_EDIT_SUBST = '.';
inline constexpr int32_t PATH_EDIT_DELETE = '/';

// Results of path_edit_add.
enum path_edit_result : int32_t {
    PATH_EDIT_OK = 0,
    PATH_EDIT_NO_NAME = -1,
    PATH_EDIT_BAD_KIND = -2,
    PATH_EDIT_NO_TEXT = -3,
    PATH_EDIT_SUBSTITUTIONS_FULL = -4,
    PATH_EDIT_DELETES_FULL = -5,
    PATH_EDIT_NO_MATCH_INDEX = -6,
    PATH_EDIT_MATCH_INDEX_NOT_A_NUMBER = -7,
    PATH_EDIT_MATCH_INDEX_TOO_BIG = -8,
    PATH_EDIT_NO_DIGI_MATCH = -9,
    PATH_EDIT_MATCH_SSID_NOT_A_NUMBER = -10,
    PATH_EDIT_MATCH_SSID_TOO_BIG = -11,
    PATH_EDIT_MATCH_CALL_TOO_LONG = -12,
    PATH_EDIT_NO_SUBSTITUTION_INDEX = -13,
    PATH_EDIT_SUBSTITUTION_INDEX_NOT_A_NUMBER = -14,
    PATH_EDIT_SUBSTITUTION_INDEX_TOO_BIG = -15,
    PATH_EDIT_NO_SUBSTITUTION_PATH = -16,
    PATH_EDIT_DIGI_SSID_NOT_A_NUMBER = -17,
    PATH_EDIT_DIGI_SSID_TOO_BIG = -18,
    PATH_EDIT_DIGI_CALL_TOO_LONG = -19,
    PATH_EDIT_REFUSED = -20, // a duplicate, or more digis than the index leaves room for
    PATH_EDIT_NO_DELETE_INDEX = -21,
    PATH_EDIT_DELETE_INDEX_NOT_A_NUMBER = -22,
    PATH_EDIT_DELETE_INDEX_TOO_BIG = -23,
    PATH_EDIT_CONTROL_CHARACTER = -24, // in the Digi Match or a substitution digi
};

// Checks the text after the keyword (the rest of the reading's line, cut
// into tokens in place), fills the next path_edits entry of the image and,
// for a substitution, the next subst_paths list, and counts it. One of the
// results above, after its message.
int32_t path_edit_add(const line_reader &reading, config_image &image, int32_t kind, const char *name, char *text);

// The number (from 1) of the first entry in use that equals the new
// entry in its match call and SSID, its indexes and its flags; 0 when
// none does; -1 when no entry is given.
int32_t check_path_edit_dupe(const config_image &image, const path_edit *entry);
