// The messages of the file readers about the line they are reading:
// "\a\aError: <file>[<line>]: ", the message, then the copy of the line
// (line_copy) where the reader puts it.
#pragma once

#include <cstdarg>
#include <cstdint>

enum class line_copy_at {
    none,        // "<message>\n"
    after_colon, // "<message>: <line>\n", the configuration reader
    own_line,    // "<message>:\n<line>\n", the rules reader
    next_line,   // "<message>\n<line>\n", the path edits
};

// Prints the message in one piece; the readers' own fault functions
// return the message's code.
void vreader_fault(const char *file_name, int line_number, line_copy_at copy, const char *format, va_list args);
