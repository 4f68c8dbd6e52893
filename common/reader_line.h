// One line of a configuration or rules file into line_buffer, whatever
// its length: a longer line's rest belongs to it and is never read as a
// line of its own.
#pragma once

#include "common/input_file.h"

// How reading a line ended.
enum class reader_line {
    read,       // the line is in line_buffer
    too_long,   // the line is in line_buffer, but its rest holds more than blanks and comment
    end,        // the end of the file: nothing was read
    over_limit, // the file grew past the input limit while it was read
    failed,     // a read failed
};

// Reads the next line into line_buffer: at most its first 255 characters
// with the line end (as read_text_from does), and the rest of a longer
// line taken up to its end, so that the next reading begins at the next
// line of the file. The rest may hold blanks and whatever stands inside
// a comment (begun in the first 255 characters or in the rest) or behind
// a NUL byte (where the line ends for the readers); anything else makes
// the line too_long, for the reader to refuse.
reader_line read_reader_line(input_source &source);
