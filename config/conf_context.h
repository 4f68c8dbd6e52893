// What the handler of a configuration line works on: the reading it came
// from (for the messages and the line's comment), the cursor standing
// where the handler goes on, the image its values go to and where the
// digi path's entry count goes.
//
//   conf_context line{reading, cursor, image, &digi_path_count};
//   line.cursor.next(delimiters)               the next argument
//   line.reading.fault(code, copy, ...)        a refusal, with the line
//   line.image                                 where the values are stored
#pragma once

#include "common/line_reader.h"
#include "common/token_cursor.h"
#include "config/device_config.h"

#include <cstdint>

struct conf_context {
    const line_reader &reading;
    token_cursor &cursor;
    config_image &image;
    // Set by the digi path line; none where no such line can come (the
    // words inside a path edit).
    int32_t *digi_path_count = nullptr;
};
