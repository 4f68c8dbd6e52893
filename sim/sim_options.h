// The emulator's command line, read once into one record that the run and
// its device are handed.
//
//   sim_options                  every option of a run
//   sim_read_options(argc, argv, options)   the command line read; --help shown
//
// Options are "--name value", "--name=value" or, for a switch, a bare
// "--name" (a following word that starts with "--" is the next option, not
// a value; the word after a switch is never its value).
#pragma once

#include "sim/download_receiver.h"
#include "sim/firmware_loader.h"
#include "sim/interpreter.h"
#include "sim/link.h"

struct sim_options {
    const char *link_path = nullptr;   // --link: a symbolic link to the line
    const char *device_path = nullptr; // --device: a line given to play on
    const char *record_path = nullptr; // --record
    const char *trace_path = nullptr;  // --trace
    link_options link;
    interpreter_options interpreter;
    download_options download;
    loader_options loader;
};

// Reads the command line into `options`: -1 when the run goes on, or the
// status to end it with, after --help (0) or a message on stderr. A bad
// value of an option ends the run at once (status 2).
int sim_read_options(int argc, char **argv, sim_options &options);
