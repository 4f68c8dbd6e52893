// The operator's lines when the command line gives them: the -e commands
// instead of the prompt, and "y" to every question with -y.
#pragma once

#include <cstdio>

// Installs the reader: commands from `commands`, answers "y" (shown after
// the question) when `yes`; the rest from the reader installed before
// (the console as usual, or the line editor at a terminal).
void install_batch_input(std::FILE *commands, bool yes);
