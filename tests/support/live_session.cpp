#include "tests/support/live_session.h"

#include "common/deadline.h"

#include "tests/support/process_io.h"
#include "tests/support/session.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

live_session::live_session(const std::string &path, const std::vector<std::string> &args,
                           const std::vector<std::pair<std::string, std::string>> &env)
{
    pid_ = spawn_with_pipes(path, args, env, &in_, &out_);
}

live_session::~live_session()
{
    if (pid_ > 0)
        finish(5);
}

void live_session::send(const std::string &text)
{
    if (in_ >= 0)
        write_all(in_, text);
}

bool live_session::pump(int wait_ms)
{
    if (out_ < 0)
        return false;
    if (read_available(out_, wait_ms, output_))
        return true;
    close(out_);
    out_ = -1;
    return false;
}

bool live_session::wait_for(const std::string &text, int timeout_seconds)
{
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_seconds) * 1000);
    while (output_.find(text) == std::string::npos) {
        const int32_t left = milliseconds_until(deadline);
        if (left == 0 || !pump(left))
            return output_.find(text) != std::string::npos;
    }
    return true;
}

session_result live_session::finish(int timeout_seconds)
{
    session_result result;
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_seconds) * 1000);
    while (out_ >= 0) {
        const int32_t left = milliseconds_until(deadline);
        if (left == 0) {
            kill(pid_, SIGKILL);
            break;
        }
        pump(left);
    }
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    const int status = pid_ > 0 ? wait_for_exit(pid_) : 0;
    pid_ = -1;
    result.output = output_;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
