#include "tests/support/live_session.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

live_session::live_session(const std::string &path, const std::vector<std::string> &args,
                           const std::vector<std::pair<std::string, std::string>> &env)
{
    std::vector<std::string> env_text;
    for (char **e = environ; *e != nullptr; ++e) {
        bool replaced = false;
        for (const auto &[name, value] : env)
            if (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=')
                replaced = true;
        if (!replaced)
            env_text.emplace_back(*e);
    }
    for (const auto &[name, value] : env)
        env_text.push_back(name + "=" + value);
    std::vector<char *> envp;
    for (std::string &e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{path};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int in_pipe[2];
    int out_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0)
        return;
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (rc != 0) {
        pid_ = -1;
        close(in_pipe[1]);
        close(out_pipe[0]);
        return;
    }
    std::signal(SIGPIPE, SIG_IGN);
    in_ = in_pipe[1];
    out_ = out_pipe[0];
}

live_session::~live_session()
{
    if (pid_ > 0)
        finish(5);
}

void live_session::send(const std::string &text)
{
    size_t done = 0;
    while (in_ >= 0 && done < text.size()) {
        ssize_t n = write(in_, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            break;
    }
}

bool live_session::pump(int wait_ms)
{
    if (out_ < 0)
        return false;
    pollfd watch{out_, POLLIN, 0};
    int ready = poll(&watch, 1, wait_ms);
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return true;
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n > 0) {
        output_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    if (n < 0 && errno == EINTR)
        return true;
    close(out_);
    out_ = -1;
    return false;
}

bool live_session::wait_for(const std::string &text, int timeout_seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (output_.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pump(static_cast<int>(left.count())))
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
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (out_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid_, SIGKILL);
            break;
        }
        pump(static_cast<int>(left.count()));
    }
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    int status = 0;
    if (pid_ > 0)
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    pid_ = -1;
    result.output = output_;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
