// The program and its command loop: the options, the console, one
// session for the whole run, the commands one line after another.
//
//   brindlehost_main(argc, argv, in, out)   the program
//   shell_main(in, out)                     the prompt alone, without options
#pragma once

#include <cstdio>

struct session;

// Runs the utility on the given streams: banner, default configuration,
// summary, then the command loop. Returns the exit status: 0 after exit,
// 1 when the input ends or a write to `out` failed.
int shell_main(std::FILE *in, std::FILE *out);
// The same on a session that outlives the run.
int shell_main(std::FILE *in, std::FILE *out, session &work);

// The program: the command-line options (see shell/options.h), then the
// console, the -e commands, or the list of serial ports. Returns the exit
// status: 0 after exit, when every -e command succeeded or a port was
// listed; 1 when the input ended at the prompt, an -e command failed, no
// port was found or a write to `out` failed; 2 for a wrong option.
int brindlehost_main(int argc, char **argv, std::FILE *in, std::FILE *out);
