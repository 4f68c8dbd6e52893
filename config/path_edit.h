// Path edits: the substitutepath and deletepath lines of the
// configuration file, stored into the path_edits and subst_paths tables
// of device_config.
#pragma once

#include <cstdint>

#include "config/device_config.h"

// The kinds that path_edit_add takes.
inline constexpr int32_t PATH_EDIT_SUBST = '.';
inline constexpr int32_t PATH_EDIT_DELETE = '/';

// Checks the text after the keyword (inside line_buffer, split in place),
// fills the next path_edits entry and, for a substitution, the next
// subst_paths list, and counts it. Returns 0, or a negative code after
// its message.
int32_t path_edit_add(int32_t kind, const char *name, char *text);

// The number (from 1) of the first entry in use that equals the new
// entry in its match call and SSID, its indexes and its flags; 0 when
// none does; -1 when no entry is given.
int32_t check_path_edit_dupe(const path_edit *entry);
