// The line that a file reader is handling, shared by the configuration
// and rules readers.
#pragma once

// The line being handled, cut into tokens in place, and an untouched copy
// of it without its line end for the messages.
extern char line_buffer[256];
extern char line_copy[256];
// The first '#', '/' or ';' of the line in line_buffer, or null.
extern char *comment_start;

// Sets line_copy (the line without a trailing LF) and comment_start from
// line_buffer after a line has been read into it.
void prepare_line();
