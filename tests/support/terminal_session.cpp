/*
 * Starts a program on a pseudo-terminal of its own with forkpty, giving it only the fixed
 * variables plus the caller's entries, and hands its pid and the master side to attach. type
 * writes keys to the master, wait_for searches the collected output from where the previous match
 * ended, finish waits for the end and decodes the wait status, and settings reads the line's modes
 * through the slave side.
 */
#include "tests/support/terminal_session.h"

#include "tests/support/process_io.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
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
    // Exit code 126 marks a failed chdir and 127 a failed execve, so the two are told apart.
    if (pid == 0) {
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            _exit(126);
        execve(path.c_str(), argv.pointers(), envp.pointers());
        _exit(127);
    }
    if (pid < 0)
        return;
    // Keeps later children of this process from inheriting the master.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    // A write to a terminal whose program has ended then fails with an error instead of ending
    // this process.
    std::signal(SIGPIPE, SIG_IGN);
    attach(pid, master);
}

void terminal_session::type(const std::string &keys)
{
    if (fd() >= 0)
        write_all(fd(), keys);
}

bool terminal_session::wait_for(const std::string &text, int timeout_seconds)
{
    size_t at = std::string::npos;
    const auto found = [&](const std::string &output) {
        at = output.find(text, seen_);
        return at != std::string::npos;
    };
    if (!wait_until(found, timeout_seconds))
        return false;
    // Text "ab" found at 10 sets seen_ to 12, so the next wait searches from 12.
    seen_ = at + text.size();
    return true;
}

terminal_end terminal_session::finish(int timeout_seconds)
{
    terminal_end end_of_program;
    if (!started())
        return end_of_program;
    const int status = end(timeout_seconds);
    if (WIFEXITED(status))
        end_of_program.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        end_of_program.signal = WTERMSIG(status);
    return end_of_program;
}

termios terminal_session::settings() const
{
    termios mode{};
    if (fd() < 0)
        return mode;
    // O_NOCTTY keeps the slave from becoming this process's controlling terminal.
    int slave = open(ptsname(fd()), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        tcgetattr(slave, &mode);
        close(slave);
    }
    return mode;
}
