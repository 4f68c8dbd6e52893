// The utility's command-line options.
//
//   shell_options options;
//   parse_options(argc, argv, options, out)   run, done (--help, --version), list_ports, refused
#pragma once

#include "shell/command_lines.h"

#include <cstdio>

// The longest command an -e gives: with its line end it fills the 255
// characters of the line a command is read into.
inline constexpr size_t LONGEST_COMMAND = 254;

// What the command line asks for.
struct shell_options {
    bool yes = false;            // -y: answer every question yes
    command_lines commands;      // -e: the command lines in order; empty without -e
    const char *trace = nullptr; // --trace FILE: where the record of the wire goes; none without
};

// How the parse ended.
enum class options_outcome {
    run,        // run the utility with the options
    done,       // --help or --version has been answered: end with status 0
    list_ports, // --list-ports: list the serial ports present and end
    refused     // a wrong option or argument has been reported: end with status 2
};

// Parses the arguments (argv[1..argc-1]) the conventional way: short and
// long forms, "-e CMD", "-eCMD", "--execute CMD", "--execute=CMD", grouped
// short flags, "--" ending the options. Each -e is one command line of
// at most LONGEST_COMMAND characters without control characters (a tab
// is a blank, a carriage return at its end, from a script with CR LF line
// ends, is dropped); any other is refused before anything runs. The
// commands stay in argv. Usage and version go to `out`, refusals to
// standard error.
options_outcome parse_options(int argc, char **argv, shell_options &options, std::FILE *out);
