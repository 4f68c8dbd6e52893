// The messages of the file readers about the line they are reading:
// "\a\aError: <file>[<line>]: " (or Warning), the message, then the copy
// of the line where the reader puts it. line_reader (common/line_reader.h)
// prints them for its reading.
//
//   vreader_fault(file, number, line, copy, format, args)     an error
//   vreader_warning(file, number, line, copy, format, args)   a warning
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string_view>

enum class line_copy_at {
    none,        // "<message>\n"
    after_colon, // "<message>: <line>\n", the configuration reader
    own_line,    // "<message>:\n<line>\n", the rules reader
    next_line,   // "<message>\n<line>\n", the path edits
};

// Prints the message in one piece. The file name, the reader's text and
// the line (the untouched copy, without its line end) show their control
// characters escaped (printable_name.h), a NUL of the line as \x00 too.
void vreader_fault(const char *file_name, int line_number, std::string_view line, line_copy_at copy,
                   const char *format, va_list args);

// The same with "\a\aWarning: " in place of "\a\aError: ": the line is read
// on, but the operator should look at it.
void vreader_warning(const char *file_name, int line_number, std::string_view line, line_copy_at copy,
                     const char *format, va_list args);
