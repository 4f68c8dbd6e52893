// The line that a file reader is handling, shared by the configuration
// and rules readers.
#pragma once

#include "common/text_reader.h"

// The line being handled, cut into tokens in place, and an untouched copy
// of it without its line end for the messages.
extern char line_buffer[256];
extern char line_copy[256];
// The first '#', '/' or ';' of the line in line_buffer, or null.
extern char *comment_start;

// Whether the character begins a comment.
constexpr bool is_comment_char(char c)
{
    return c == '#' || c == '/' || c == ';';
}

// Whether the token starts after the line's first comment character.
inline bool after_comment(const char *token)
{
    return comment_start != nullptr && token > comment_start;
}

// Sets line_copy (the line without its line end, as `end` says) and
// comment_start from line_buffer after a line has been read into it.
void prepare_line(line_end end = line_end::line_feed);
