// Splitting a line into tokens in place; token_cursor (common/token_cursor.h)
// holds the cursor for a reading.
//
//   next_token(text, delimiters, &cursor)    the first token, then next_token(null, ...) for each next
#pragma once

// Skips leading delimiters from `text` (or, when text is null, from
// *cursor); when nothing is left yields null and the cursor ends.
// Otherwise the token runs to the next delimiter, which is overwritten by
// a terminator, and *cursor moves past it; a token that ends at the end of
// the text leaves the cursor at the end.
char *next_token(char *text, const char *delimiters, char **cursor);
