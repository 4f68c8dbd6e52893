// A line cut into tokens in place, each token by the delimiters that its
// place in the line calls for. A value of one reading of one line: the
// readers hand it to the handlers of the line's words, so that every
// handler goes on where the one before it stopped.
//
//   token_cursor cursor{line};     from the beginning of the line
//   cursor.next(delimiters)        the next token, or null when none is left
//   cursor.rest()                  what the tokens taken so far left of the line
#pragma once

#include "common/tokens.h"

class token_cursor {
  public:
    explicit token_cursor(char *text) : at_(text) {}

    // Skips leading delimiters, ends the token at the next one by writing
    // a terminator over it, and stands after it.
    char *next(const char *delimiters) { return next_token(nullptr, delimiters, &at_); }

    // Never null: at the end of the line it is the empty text.
    char *rest() const { return at_; }

  private:
    char *at_;
};
