// The console: where the utility writes its text (con_out) and reads the
// operator's lines (con_in), and what it knows of the line it stands on.
//
//   con_print, con_put_line, con_put_text, con_write   text out, each call in one piece
//   con_current_line()                                   the prompt or question being answered
//   con_note_line_begun()                                a line begun by the operator's Enter
//   con_output_failed(), con_reset_output_failure()      a failed write, reported at the run's end
#pragma once

#include <cstddef>
#include <cstdio>

// Where the utility writes its text and reads the operator's lines.
// Standard output and standard input in the real program; the tests
// point them at files of their own.
extern std::FILE *con_out;
extern std::FILE *con_in;

// Formatted print to con_out; the whole text of one call is written in
// one piece. Returns the number of characters written, negative on failure.
int con_print(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Writes text exactly as it stands, no conversions, followed by one line end.
void con_put_line(const char *text);

// Writes text exactly as it stands, no conversions, no line end added.
void con_put_text(const char *text);

// Writes count bytes exactly as they are, NUL bytes included, in one piece.
void con_write(const char *bytes, size_t count);

// What stands on the console's current line: the text written through
// the functions above since the last line feed or carriage return, when
// the prompt or question that the operator answers is there. A line
// editor shows it again when it draws the line. Null when it is not
// known: a line longer than 255 characters, or text too long to be seen.
const char *con_current_line();

// Whether a write to con_out has failed since the start (or the last
// con_reset_output_failure): the console's text goes on after a failure,
// so no dialogue with the device is cut short, and the run's end reports it.
bool con_output_failed();

// Forgets a failure, for a new run on other streams.
void con_reset_output_failure();

// Notes that a new line has begun on the console by other means than the
// functions above: the operator's Enter, echoed by a line editor.
void con_note_line_begun();
