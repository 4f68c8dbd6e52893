// The operator's lines when the command line gives them: the -e commands
// instead of the prompt, and "y" to every question with -y.
#pragma once

class command_lines;

// Installs the reader: commands from `commands`, answers "y" (shown after
// the question) when `yes`; the rest, and the commands when `commands` is
// null, from the reader installed before (the console as usual, or the
// line editor at a terminal).
void install_batch_input(command_lines *commands, bool yes);
