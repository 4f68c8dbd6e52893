// What the handler of a configuration line works on: the reading it came
// from (for the messages and the line's comment), the cursor standing
// where the handler goes on, and the image its values go to.
//
//   conf_context line{reading, cursor, image};
//   line.cursor.next(delimiters)               the next argument
//   line.reading.fault(code, copy, ...)        a refusal, with the line
//   line.image                                 where the values are stored
#pragma once

#include "common/line_reader.h"
#include "common/token_cursor.h"
#include "config/device_config.h"

struct conf_context {
    const line_reader &reading;
    token_cursor &cursor;
    config_image &image;
};
