// What a terminal shows for the bytes a program wrote to it: as much of a
// VT100 as a line editor uses with TERM=vt100 (text, carriage return, line
// feed, backspace, tab stops, cursor moves, erasing), with the wrap at the
// right margin deferred to the next character, as the VT100 does.
//
//   terminal_screen screen;              80 by 24
//   screen.feed(bytes)                   what the program wrote
//   screen.text()                        the rows as shown
//   screen.unknown()                     what the model did not understand, empty when all was
#pragma once

#include <string>
#include <vector>

class terminal_screen {
  public:
    explicit terminal_screen(int columns = 80, int lines = 24);

    void feed(const std::string &bytes);

    // Every row written since the start (rows that scrolled off the top
    // are kept), without trailing blanks and trailing empty rows, joined
    // by line feeds.
    std::string text() const;

    // The escape sequences and control characters the model does not
    // know, as they came; empty when it understood everything.
    const std::string &unknown() const { return unknown_; }

  private:
    void put(char c);
    void control(char c);
    void sequence(const std::string &parameters, char final_byte);
    void new_row_below();
    int parameter(const std::string &parameters, size_t index, int absent) const;

    int columns_;
    int lines_;
    std::vector<std::string> rows_;
    int row_ = 0;
    int column_ = 0;
    bool wrap_pending_ = false;
    std::string pending_escape_;
    std::string unknown_;
};
