/*
 * Hands the stored lines to the text reader one byte at a time, as a stream would.
 */
#include "shell/command_lines.h"

#include <cstdio>

int command_lines::take()
{
    if (line_ >= lines_.size())
        return EOF;
    const std::string_view line = lines_[line_];
    if (at_ < line.size())
        return static_cast<unsigned char>(line[at_++]);
    ++line_;
    at_ = 0;
    return '\n';
}

void command_lines::give_back(int)
{
    if (at_ > 0) {
        --at_;
    } else if (line_ > 0) {
        --line_;
        at_ = lines_[line_].size();
    }
}
