// A program run with standard input fed over time, for tests in which
// something must happen between two commands (another process opens the
// port, stty looks at the line):
//
//   live_session host(BRINDLEHOST_PATH, {}, {device.env(1)});
//   host.send("connect 1\n");
//   ASSERT_TRUE(host.wait_for("Connected at"));
//   ... look at the line from outside ...
//   host.send("exit\n");
//   session_result run = host.finish();
#pragma once

#include "tests/support/session.h"

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class live_session {
  public:
    live_session(const std::string &path, const std::vector<std::string> &args,
                 const std::vector<std::pair<std::string, std::string>> &env = {});
    ~live_session();
    live_session(const live_session &) = delete;
    live_session &operator=(const live_session &) = delete;

    bool started() const { return pid_ > 0; }

    // Writes text to the program's standard input.
    void send(const std::string &text);

    // Waits until the output so far contains text; false after the time-out
    // or when the program's output ended without it.
    bool wait_for(const std::string &text, int timeout_seconds = 30);

    // The output so far.
    const std::string &output() const { return output_; }

    // Closes standard input, reads the rest of the output and waits for
    // the exit (killing the program after the time-out).
    session_result finish(int timeout_seconds = 60);

  private:
    // Reads what is available within wait_ms; false when the output ended.
    bool pump(int wait_ms);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string output_;
};
