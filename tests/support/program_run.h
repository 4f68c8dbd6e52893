// Running the utility (in this process or as a program) and other
// programs on scripted input, and reading back what they left.
//
//   run_brindlehost(input, env)          the utility as a program, its output and status
//   run_shell_in_process(input)          the shell loop in this process
//   startup_text()                       what the utility prints before its first prompt
//   run_program, spawn_with_pipes        any program, run whole or started with pipes
//   run_shell(command_line)              a /bin/sh command line
//   read_file(path), hex_records(path)   a file's bytes, a HEX file's record lines
#pragma once

#include <string>
#include <utility>
#include <vector>

// Output and status of one run.
struct program_result {
    std::string output;
    int status = -1; // exit status, or -1 when the process did not exit normally
};

// Runs the shell loop in this process on the given input text, with a
// fresh session or on the one given (which keeps what the commands did).
program_result run_shell_in_process(const std::string &input);
program_result run_shell_in_process(const std::string &input, struct session &work);

// Runs a program with the given standard input; standard output is
// captured, standard error goes to the test's own. `env` entries are
// added to the environment. The run is killed after timeout_seconds.
program_result run_program(const std::string &path, const std::vector<std::string> &args, const std::string &input,
                           const std::vector<std::pair<std::string, std::string>> &env = {}, int timeout_seconds = 120);

// Starts a program with pipes on its standard input and output (standard
// error stays the test's own); `env` entries are added to the environment.
// Returns its process id, or -1; *in_fd and *out_fd receive our ends.
int spawn_with_pipes(const std::string &path, const std::vector<std::string> &args,
                     const std::vector<std::pair<std::string, std::string>> &env, int *in_fd, int *out_fd);

// Runs brindlehost with the given standard input.
program_result run_brindlehost(const std::string &input,
                               const std::vector<std::pair<std::string, std::string>> &env = {},
                               int timeout_seconds = 120);

// The start-up text: banner, summary with the default speed bracketed,
// and the empty line, as printed before the first prompt.
std::string startup_text(const char *bracketed_speed = "19200");

// Runs a command line with /bin/sh, standard error joined to the output.
program_result run_shell(const std::string &command_line, int timeout_seconds = 300);

// Reads a whole file in binary.
std::string read_file(const std::string &path);

// The record lines of an Intel HEX file (lines beginning with ":"),
// without line ends.
std::vector<std::string> hex_records(const std::string &path);
