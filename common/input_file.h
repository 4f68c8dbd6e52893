// Opening and reading the files the readers take: configuration, rules
// and firmware files. Only regular files of a sensible size are read: a
// device that never ends (/dev/zero), a pipe that never opens (a FIFO
// without a writer) or a folder would keep a reader waiting or reading
// for ever.
//
//   open_input_file(name)            the file opened, or null after the refusal's message
//   input_source source{file}        its bytes, counted against the limit, for read_text_from
//   report_input_over_limit(name)    the message when it grew past the limit while read
#pragma once

#include <cstdio>

// Far beyond any configuration, rules or firmware file.
inline constexpr long long INPUT_FILE_LIMIT = 16LL * 1024 * 1024;

// Opens the named file for reading, or prints why it does not and
// returns null: "\a\aError: cannot open <name>" with the reason when the
// name is no regular file or a file larger than the limit. A name that
// ends in blanks and names no file opens the file without them, as
// Windows opens it; a name that exists as typed opens as typed. Messages
// show the name as typed, its control characters escaped.
std::FILE *open_input_file(const char *name);

// The bytes of an opened input file, counted against the limit as they
// are taken: a file that grows while it is read (another program still
// writing it) ends there instead of being read without end. Hand it to
// read_text_from (common/text_reader.h) for the lines.
class input_source {
  public:
    explicit input_source(std::FILE *file, long long limit = INPUT_FILE_LIMIT) : file_(file), limit_(limit) {}

    // The next byte; EOF at the end of the file, after a read error and
    // once the limit has been read.
    int take();
    // Returns the byte just taken.
    void give_back(int c);

    // Whether the reading ended at the limit, with more to read.
    bool over_limit() const { return over_limit_; }
    // Whether a read failed (a folder opens but cannot be read).
    bool failed() const { return std::ferror(file_) != 0; }

  private:
    std::FILE *file_;
    long long limit_;
    long long taken_ = 0;
    bool over_limit_ = false;
};

// Prints that the named file turned out larger than the limit while it
// was read, in the words of the refusal at the open.
void report_input_over_limit(const char *name);
