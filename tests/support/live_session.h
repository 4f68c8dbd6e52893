// A program run with standard input fed over time, for tests in which
// something must happen between two commands (another process opens the
// port, stty looks at the line):
//
//   live_session host(BRINDLEHOST_PATH, {}, {device.env(1)});
//   host.send("connect 1\n");
//   ASSERT_TRUE(host.wait_for("Connected at"));
//   ... look at the line from outside ...
//   host.send("exit\n");
//   program_result run = host.finish();
#pragma once

#include "tests/support/program_output.h"
#include "tests/support/program_run.h"

#include <string>
#include <utility>
#include <vector>

class live_session : public program_output {
  public:
    live_session(const std::string &path, const std::vector<std::string> &args,
                 const std::vector<std::pair<std::string, std::string>> &env = {});
    ~live_session();

    // Writes text to the program's standard input.
    void send(const std::string &text);

    // Waits until the output so far contains text; false after the time-out
    // or when the program's output ended without it.
    bool wait_for(const std::string &text, int timeout_seconds = 30);

    // Closes standard input, reads the rest of the output and waits for
    // the exit (killing the program after the time-out).
    program_result finish(int timeout_seconds = 60);

  private:
    int in_ = -1;
};
