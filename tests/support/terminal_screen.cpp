/*
 * Models a minimal terminal. feed splits the byte stream into printable bytes, control bytes and
 * ESC sequences, and text renders the rows. Rows only grow, by one each time the cursor moves past
 * the last row. The visible screen is the last lines_ rows, and cursor addressing counts from its
 * top. Bytes and sequences it does not handle are collected in unknown_ rather than dropped.
 */
#include "tests/support/terminal_screen.h"

#include <algorithm>
#include <cstdlib>

terminal_screen::terminal_screen(int columns, int lines) : columns_(columns), lines_(lines)
{
    rows_.emplace_back(static_cast<size_t>(columns_), ' ');
}

void terminal_screen::feed(const std::string &bytes)
{
    for (char c : bytes) {
        // While an escape is pending each byte extends it: two-byte ESC forms end at once, ESC (
        // and ESC ) end at their third byte, and CSI sequences end at a final byte in 0x40..0x7e.
        if (!pending_escape_.empty()) {
            pending_escape_ += c;
            const std::string &e = pending_escape_;
            if (e.size() == 2 && e[1] != '[') {
                // ESC 7, ESC 8, ESC =, ESC >: cursor saving and keypad
                // modes, nothing that shows; ESC ( and ESC ) take one more.
                if (e[1] == '(' || e[1] == ')')
                    continue;
                if (e[1] != '7' && e[1] != '8' && e[1] != '=' && e[1] != '>')
                    unknown_ += e;
                pending_escape_.clear();
            } else if (e.size() == 3 && (e[1] == '(' || e[1] == ')')) {
                pending_escape_.clear();
            } else if (e.size() > 2 && c >= 0x40 && c <= 0x7e) {
                // The parameters are the bytes between ESC [ and the final byte; ESC [ 2 ; 5 H
                // gives "2;5" and 'H'.
                sequence(e.substr(2, e.size() - 3), c);
                pending_escape_.clear();
            }
            continue;
        }
        if (c == '\x1b')
            pending_escape_ = c;
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            control(c);
        else
            put(c);
    }
}

void terminal_screen::new_row_below()
{
    ++row_;
    if (row_ >= static_cast<int>(rows_.size()))
        rows_.emplace_back(static_cast<size_t>(columns_), ' ');
}

void terminal_screen::put(char c)
{
    // Wrapping is deferred: a byte written in the last column leaves the cursor there, and only
    // the next printable byte moves to a new row, so a line exactly columns_ wide followed by a
    // newline adds no empty row.
    if (wrap_pending_) {
        column_ = 0;
        new_row_below();
        wrap_pending_ = false;
    }
    rows_[static_cast<size_t>(row_)][static_cast<size_t>(column_)] = c;
    if (column_ == columns_ - 1)
        wrap_pending_ = true;
    else
        ++column_;
}

void terminal_screen::control(char c)
{
    switch (c) {
    case '\0': // padding
    case '\a': return;
    case '\b':
        if (column_ > 0)
            --column_;
        wrap_pending_ = false;
        return;
    // Tab stops fall every 8 columns, clamped to the last column: with 80 columns, 13 goes to 16
    // and 77 goes to 79.
    case '\t': column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8); return;
    case '\r':
        column_ = 0;
        wrap_pending_ = false;
        return;
    case '\n':
        new_row_below();
        wrap_pending_ = false;
        return;
    default: unknown_ += c;
    }
}

int terminal_screen::parameter(const std::string &parameters, size_t index, int absent) const
{
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) {
        start = parameters.find(';', start);
        if (start == std::string::npos)
            return absent;
        ++start;
    }
    // atoi stops at the next ';'; a zero, empty or missing field yields absent, so ESC [ 0 A moves
    // up one row just as ESC [ A does.
    int value = std::atoi(parameters.c_str() + start);
    return value > 0 ? value : absent;
}

void terminal_screen::sequence(const std::string &parameters, char final_byte)
{
    // top is the first visible row: with 30 rows stored and 24 lines it is 6, so cursor-up stops
    // there and ESC [ H lands there.
    const int top = std::max(0, static_cast<int>(rows_.size()) - lines_);
    const int count = parameter(parameters, 0, 1);
    std::string &row = rows_[static_cast<size_t>(row_)];
    // Private-mode set and reset (such as cursor visibility) change nothing shown; any other
    // private sequence is recorded as unknown.
    if (!parameters.empty() && parameters[0] == '?') {
        if (final_byte != 'h' && final_byte != 'l')
            unknown_ += "\x1b[" + parameters + final_byte;
        return;
    }
    switch (final_byte) {
    case 'A': row_ = std::max(top, row_ - count); break;
    case 'B':
        for (int i = 0; i < count; ++i)
            new_row_below();
        break;
    case 'C': column_ = std::min(columns_ - 1, column_ + count); break;
    case 'D': column_ = std::max(0, column_ - count); break;
    case 'H':
    case 'f':
        row_ = top;
        // A row parameter n moves n-1 rows down from top, adding rows as needed; the column is
        // clamped and made zero-based, so ESC [ 3 ; 10 H goes to row top+2, column 9.
        for (int i = 1; i < parameter(parameters, 0, 1); ++i)
            new_row_below();
        column_ = std::min(columns_, parameter(parameters, 1, 1)) - 1;
        break;
    case 'K':
        // Mode 0 erases from the cursor to the line's end, mode 1 from its start through the
        // cursor, and any other mode erases the whole line.
        if (parameter(parameters, 0, 0) == 0)
            std::fill(row.begin() + column_, row.end(), ' ');
        else if (parameter(parameters, 0, 0) == 1)
            std::fill(row.begin(), row.begin() + column_ + 1, ' ');
        else
            std::fill(row.begin(), row.end(), ' ');
        break;
    case 'J':
        // Whatever its parameter, this erases from the cursor to the end of every stored row.
        std::fill(row.begin() + column_, row.end(), ' ');
        for (size_t below = static_cast<size_t>(row_) + 1; below < rows_.size(); ++below)
            rows_[below].assign(static_cast<size_t>(columns_), ' ');
        break;
    case 'm': break;
    default: unknown_ += "\x1b[" + parameters + final_byte; return;
    }
    // Every handled sequence cancels a deferred wrap, so the next printable byte is written at the
    // new cursor position.
    wrap_pending_ = false;
}

std::string terminal_screen::text() const
{
    std::vector<std::string> shown;
    // Trailing spaces are trimmed from each row, trailing empty rows are dropped, and rows are
    // joined without a final newline.
    for (const std::string &row : rows_)
        shown.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    while (!shown.empty() && shown.back().empty())
        shown.pop_back();
    std::string joined;
    for (size_t i = 0; i < shown.size(); ++i)
        joined += (i > 0 ? "\n" : "") + shown[i];
    return joined;
}
