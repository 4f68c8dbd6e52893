// The side that the helpers running a program between commands share:
// what the program writes, read as it comes, and the program's end.
// live_session reads it from a pipe, terminal_session from a
// pseudo-terminal of the program's own.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

class program_output {
  public:
    program_output(const program_output &) = delete;
    program_output &operator=(const program_output &) = delete;

    bool started() const { return pid_ > 0; }

    // Everything the program wrote so far.
    const std::string &output() const { return output_; }

    // Waits until done(output) holds for the output so far; false after
    // the time-out or when the output ended without it.
    bool wait_until(const std::function<bool(const std::string &)> &done, int timeout_seconds = 30);

  protected:
    program_output() = default;
    // A program still running is killed: a test that failed half-way
    // leaves nothing behind.
    ~program_output();

    // Takes over the program (pid -1 when it did not start) and the
    // descriptor its output comes on, which stays open until the end of
    // this object.
    void attach(pid_t pid, int fd);
    int fd() const { return fd_; }

    // Reads the rest of the output (killing the program after the
    // time-out) and waits for the program's end: its raw wait status.
    // Only for a started program; started() is false after it.
    int end(int timeout_seconds);

  private:
    // Reads what comes within wait_ms; false once the output has ended.
    bool pump(int wait_ms);

    pid_t pid_ = -1;
    int fd_ = -1;
    bool ended_ = false;
    std::string output_;
};
