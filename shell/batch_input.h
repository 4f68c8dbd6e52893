// The operator's lines when the command line gives them: the -e commands
// instead of the prompt, and "y" to every question with -y.
//
//   batch_input batch(&commands, yes);   over the reader installed now
//   set_console_reader(&batch);          the shell keeps it while it reads
#pragma once

#include "common/console_input.h"

class command_lines;

class batch_input final : public console_reader {
public:
    // Commands from `commands`, answers "y" (shown after the question)
    // when `yes`; the rest, and the commands when `commands` is null, from
    // the reader installed at construction (the console as usual, or the
    // line editor at a terminal).
    batch_input(command_lines *commands, bool yes)
        : commands_(commands), yes_(yes), usual_(current_console_reader())
    {
    }

    int read_line(char *buffer, int size, console_line kind) override;

private:
    command_lines *commands_;
    bool yes_;
    console_reader *usual_;
};
