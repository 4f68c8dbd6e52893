// A program run on a pseudo-terminal of its own, as an operator runs it
// at a terminal: keys are typed in, and what the program writes comes back
// as the terminal received it.
//
//   terminal_session host(BRINDLEHOST_PATH);
//   ASSERT_TRUE(host.wait_for("\rCommand> "));   // the editor reads
//   host.type("conf\t");                 // keys as a terminal sends them
//   ASSERT_TRUE(host.wait_for("configure "));
//   host.type("\x04");                   // Ctrl-D
//   terminal_end end = host.finish();
//
// The program gets TERM=vt100, the C locale and an empty editrc, and no
// other variable of this process's environment, so that nothing of the
// user's terminal settings reaches it.
#pragma once

#include "tests/support/program_output.h"

#include <string>
#include <termios.h>
#include <utility>
#include <vector>

// How the program ended: its exit status, or the signal that ended it.
struct terminal_end {
    int status = -1; // -1 when it did not exit
    int signal = 0;  // 0 when no signal ended it
};

// output() is everything the program wrote, as the terminal received it
// (line feeds arrive as CR LF).
class terminal_session : public program_output {
  public:
    // Starts the program on a terminal of `columns` by 24 in `folder` (this
    // process's working folder when empty), with the `env` entries added.
    terminal_session(const std::string &path, const std::vector<std::string> &args = {},
                     const std::vector<std::pair<std::string, std::string>> &env = {}, const std::string &folder = "",
                     int columns = 80);

    // Types the keys: "\r" is Enter, "\x1b[A" the Up arrow, "\t" Tab.
    void type(const std::string &keys);

    // Waits until text comes in the output after what the previous wait
    // found, and moves past it; false after the time-out or when the
    // output ended without it. So a run of waits follows the output in
    // order, and a text that came before counts no more.
    bool wait_for(const std::string &text, int timeout_seconds = 30);

    // Waits for the program to end by itself (killing it after the
    // time-out) and reads the rest of its output.
    terminal_end finish(int timeout_seconds = 60);

    // The terminal's settings now; after finish, as the program left them.
    termios settings() const;

  private:
    size_t seen_ = 0;
};
