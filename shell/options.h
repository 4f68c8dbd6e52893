// The utility's command-line options.
#pragma once

#include <cstdio>

// What the command line asks for.
struct shell_options {
    bool yes = false;              // -y: answer every question yes
    std::FILE *commands = nullptr; // -e: the command lines, one a line, in order; null without -e
};

// How the parse ended.
enum class options_outcome {
    run,    // run the utility with the options
    done,   // --help or --version has been answered: end with status 0
    refused // a wrong option or argument has been reported: end with status 2
};

// Parses the arguments (argv[1..argc-1]) the conventional way: short and
// long forms, "-e CMD", "-eCMD", "--execute CMD", "--execute=CMD", grouped
// short flags, "--" ending the options. Usage and version go to `out`,
// refusals to standard error.
options_outcome parse_options(int argc, char **argv, shell_options &options, std::FILE *out);

// Closes what the parse opened.
void release_options(shell_options &options);
