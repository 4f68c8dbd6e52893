#include "tests/support/terminal_session.h"

#include "common/deadline.h"

#include "tests/support/process_io.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

terminal_session::terminal_session(const std::string &path, const std::vector<std::string> &args,
                                   const std::vector<std::pair<std::string, std::string>> &env,
                                   const std::string &folder, int columns)
{
    // Everything the child needs is made before the fork.
    std::vector<std::string> env_text{"TERM=vt100", "LC_ALL=C", "EDITRC=/dev/null"};
    for (const auto &[name, value] : env)
        env_text.push_back(name + "=" + value);
    exec_list envp(std::move(env_text));
    std::vector<std::string> argv_text{path};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    exec_list argv(std::move(argv_text));

    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            _exit(126);
        execve(path.c_str(), argv.pointers(), envp.pointers());
        _exit(127);
    }
    if (pid < 0)
        return;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    std::signal(SIGPIPE, SIG_IGN);
    pid_ = pid;
    master_ = master;
}

terminal_session::~terminal_session()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        wait_for_exit(pid_);
    }
    if (master_ >= 0)
        close(master_);
}

void terminal_session::type(const std::string &keys)
{
    if (master_ >= 0)
        write_all(master_, keys);
}

bool terminal_session::pump(int wait_ms)
{
    if (master_ < 0 || output_ended_)
        return false;
    // The end comes as EIO: every end of the terminal's other side is closed.
    output_ended_ = !read_available(master_, wait_ms, output_);
    return !output_ended_;
}

bool terminal_session::wait_for(const std::string &text, int timeout_seconds)
{
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_seconds) * 1000);
    size_t at = output_.find(text, seen_);
    while (at == std::string::npos) {
        const int32_t left = milliseconds_until(deadline);
        if (left == 0 || !pump(left)) {
            at = output_.find(text, seen_);
            break;
        }
        at = output_.find(text, seen_);
    }
    if (at == std::string::npos)
        return false;
    seen_ = at + text.size();
    return true;
}

bool terminal_session::wait_until(const std::function<bool(const std::string &)> &done, int timeout_seconds)
{
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_seconds) * 1000);
    while (!done(output_)) {
        const int32_t left = milliseconds_until(deadline);
        if (left == 0 || !pump(left))
            return done(output_);
    }
    return true;
}

terminal_end terminal_session::finish(int timeout_seconds)
{
    terminal_end end;
    if (pid_ <= 0)
        return end;
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_seconds) * 1000);
    while (!output_ended_) {
        const int32_t left = milliseconds_until(deadline);
        if (left == 0) {
            kill(pid_, SIGKILL);
            break;
        }
        pump(left);
    }
    const int status = wait_for_exit(pid_);
    pid_ = -1;
    if (WIFEXITED(status))
        end.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    return end;
}

termios terminal_session::settings() const
{
    termios mode{};
    if (master_ < 0)
        return mode;
    int slave = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        tcgetattr(slave, &mode);
        close(slave);
    }
    return mode;
}
