// The operator's lines when the command line gives them: the -e commands
// instead of the prompt, and "y" to every question with -y.
#pragma once

#include <cstdio>

// Installs the reader: commands from `commands` (null: the console as
// usual), answers "y" (shown after the question) when `yes`, else from
// the console as usual.
void install_batch_input(std::FILE *commands, bool yes);
