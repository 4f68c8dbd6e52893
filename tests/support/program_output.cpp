/*
 * Collects a child's output as it comes and ends the child. pump() appends one read, wait_until()
 * pumps until a predicate holds, and end() reads the rest and reaps the child. The destructor
 * kills and reaps a child that end() never reached.
 */
#include "tests/support/program_output.h"

#include "common/deadline.h"

#include "tests/support/process_io.h"

#include <csignal>
#include <unistd.h>

program_output::~program_output()
{
    if (pid_ > 0) {
        // end() sets pid_ to -1, so only a program that was never ended is killed here.
        kill(pid_, SIGKILL);
        wait_for_exit(pid_);
    }
    if (fd_ >= 0)
        close(fd_);
}

void program_output::attach(pid_t pid, int fd)
{
    pid_ = pid;
    fd_ = fd;
}

bool program_output::pump(int wait_ms)
{
    if (fd_ < 0 || ended_)
        return false;
    // A pipe ends when every writer has closed it; a terminal, with EIO
    // once every descriptor of its other side is closed.
    ended_ = !read_available(fd_, wait_ms, output_);
    return !ended_;
}

bool program_output::wait_until(const std::function<bool(const std::string &)> &done, int timeout_seconds)
{
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_seconds) * 1000);
    while (!done(output_)) {
        const int32_t left = milliseconds_until(deadline);
        // Each pump may wait the whole remaining time but returns with the first chunk, so done is
        // checked after every read.
        if (left == 0 || !pump(left))
            return done(output_);
    }
    return true;
}

int program_output::end(int timeout_seconds)
{
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_seconds) * 1000);
    while (fd_ >= 0 && !ended_) {
        const int32_t left = milliseconds_until(deadline);
        if (left == 0) {
            kill(pid_, SIGKILL);
            break;
        }
        // The loop ends only at the end of the output or at the deadline; after a kill, the end of
        // the output is not awaited before the wait.
        pump(left);
    }
    const int status = wait_for_exit(pid_);
    pid_ = -1;
    return status;
}
