// One reading of a configuration or rules file, a line at a time: the
// line that the reader cuts into tokens, its untouched copy and its real
// number for the messages, and where its comment begins. Each reading
// owns its own, so nothing of one file's lines outlives its reading.
//
//   open_reading(name, opening, code)      the file for a reading, or null with the code after its message
//   line_reader reading{name, file, end};   takes the file open_input_file opened, closes it at the end
//   reading.next_line(refusals, code)       the next line to handle; false at the end or after a refusal
//   token_cursor cursor{reading.line()};    the line cut into tokens (common/token_cursor.h)
//   reading.after_comment(token)            whether a token begins inside the line's comment
//   reading.comment()                       where the comment begins, or null
//   reading.fault(code, copy, format, ...)  "\a\aError: <file>[<line>]: ...", returns code
//   reading.warning(copy, format, ...)      "\a\aWarning: ...": the reading goes on
//   reading.copy(), number(), file_name()   for the reader's own messages
//   reading.record_number()                 the number as a 16-bit field of the device holds it
#pragma once

#include "common/input_file.h"
#include "common/reader_fault.h"
#include "common/text_reader.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

// Whether the character begins a comment.
constexpr bool is_comment_char(char c)
{
    return c == '#' || c == '/' || c == ';';
}

// The codes with which a reader ends a reading that did not end at a line
// of its own making.
struct reading_refusals {
    int32_t cannot_read;   // a read failed: a folder opens but cannot be read
    int32_t too_large;     // the file grew past the input limit while it was read
    int32_t line_too_long; // more than blanks and comment past the longest line
    int32_t nul_inside;    // a NUL byte with more than NULs and blanks after it
    line_copy_at copy;     // where these messages show the line
};

// How a reader answers for a file it could not begin: its own message
// when it was given no name, and the codes of no name and of a file that
// did not open (open_input_file has said why by then).
struct reading_opening {
    const char *no_name_message;
    int32_t no_name;
    int32_t cannot_open;
};

// Opens the named file for a reading, or returns null with code set from
// `opening` after the message.
std::FILE *open_reading(const char *name, const reading_opening &opening, int32_t &code);

class line_reader {
  public:
    // The longest line the readers handle. A longer line's rest belongs to
    // it and is never read as a line of its own: it may hold blanks and
    // whatever stands inside a comment (begun before or in the rest);
    // anything else refuses the line.
    //
    // A NUL byte ends the line for the readers, which see their lines as
    // C strings. That is harmless for a tail of NULs and blanks (what a
    // crash leaves of a file being written), but a NUL with anything else
    // behind it would cut a value short without a word: such a line is
    // refused, wherever the NUL stands (in a comment too, which a beacon
    // comment takes in as its text).
    static constexpr int longest_line = 255;

    // `end` says what comes off the copy: the configuration reader's
    // messages show a lone CR before the line end dropped, the rules
    // reader's keep it.
    line_reader(const char *file_name, std::FILE *file, line_end end);
    ~line_reader();
    line_reader(const line_reader &) = delete;
    line_reader &operator=(const line_reader &) = delete;

    // Reads the next line and numbers it. False at the end of the file
    // (code 0), or after the message of a refusal (code from `refusals`).
    bool next_line(const reading_refusals &refusals, int32_t &code);

    // The line without its line end; the reader cuts it into tokens.
    char *line() { return line_.data(); }
    // The line as it was read, without its line end.
    const char *copy() const { return copy_.data(); }
    // The first '#', '/' or ';' of the line, or null.
    const char *comment() const { return comment_; }
    bool after_comment(const char *token) const { return comment_ != nullptr && token > comment_; }
    // From 1, the file's real line number, which the messages name.
    int32_t number() const { return number_; }
    // The number in a signed 16-bit field (the rule records' line):
    // lines after 32767 all carry 32767 there, never a wrapped negative.
    int16_t record_number() const { return number_ < INT16_MAX ? static_cast<int16_t>(number_) : INT16_MAX; }
    const char *file_name() const { return file_name_; }

    // The message about the line being read, "\a\aError: <file>[<line>]: "
    // first and the copy of the line where `copy` says; returns code.
    int32_t fault(int32_t code, line_copy_at copy, const char *format, ...) const
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;
    void warning(line_copy_at copy, const char *format, ...) const
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;

  private:
    enum class got {
        line,
        too_long,
        nul_inside,
        end,
        over_limit,
        failed
    };
    got read_line();
    // The refusal of a line with a NUL inside, the whole line shown.
    int32_t refuse_nul(const reading_refusals &refusals) const;
    // fault, showing `line` for the copy.
    int32_t fault_showing(int32_t code, line_copy_at copy, std::string_view line, const char *format, ...) const
#if defined(__GNUC__)
        __attribute__((format(printf, 5, 6)))
#endif
        ;

    const char *file_name_;
    std::FILE *file_;
    input_source source_;
    line_end end_;
    // A file of the input limit holds far fewer lines than this counts.
    int32_t number_ = 0;
    size_t length_ = 0; // bytes of the line without its line end, NULs included
    std::array<char, longest_line + 1> line_{};
    std::array<char, longest_line + 1> copy_{};
    const char *comment_ = nullptr;
};
