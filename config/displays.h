// The displays of a configuration image (the dconfigure and deditpath
// commands show the session's): read-only.
//
//   dconfigure(image, digi_path_count)   every field
//   deditpath(image)                     the path edits
#pragma once

#include "config/device_config.h"

#include <cstdint>

// Every field from the line speeds through the control call, the digi
// path (its first digi_path_count entries), the switches and the two rule
// fields.
void dconfigure(const config_image &image, int32_t digi_path_count);

// The path substitutions and deletes.
void deditpath(const config_image &image);
