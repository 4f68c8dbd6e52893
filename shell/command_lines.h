// The command lines that -e gives, read from memory by the one text
// reader as from a file of one line each: no temporary file, so a
// read-only or full temporary folder cannot stop a scripted run.
//
//   lines.add(text)                      each -e in order
//   read_text_from(lines, buffer, size)  one line after another, as from a file
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

class command_lines {
  public:
    // Adds a line; the text stays where it is (the program's arguments)
    // and must outlive the reading.
    void add(std::string_view line) { lines_.push_back(line); }
    bool empty() const { return lines_.empty(); }

    // The text reader's source: each line's bytes, then a line feed; EOF
    // after the last line.
    int take();
    // Returns the byte just taken.
    void give_back(int c);

  private:
    std::vector<std::string_view> lines_;
    size_t line_ = 0;
    // Within lines_[line_]; its size stands for the line feed.
    size_t at_ = 0;
};
