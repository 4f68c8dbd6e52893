/*
 * Spawns the brindlesim emulator with a fresh record file and reads the slave path from the first
 * line of its output. stop reaps the child and caches its exit status, so received, the destructor
 * and repeated stop calls all share one shutdown. received_so_far reads the record file without
 * stopping the child, so it may not yet hold bytes the emulator has still to take up.
 */
#include "tests/support/sim_runner.h"

#include "common/deadline.h"
#include "tests/support/process_io.h"

#include "tests/support/environment.h"
#include "tests/support/program_run.h"
#include "tests/support/test_folder.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

sim_device::sim_device(const std::vector<std::string> &options)
{
    std::string pattern = test_folder() + "/brindlesim-record-XXXXXX";
    int record_fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (record_fd < 0)
        return;
    // Only the unique name is kept: the file is closed at once and its path is handed to
    // brindlesim through --record.
    close(record_fd);
    record_path_ = pattern;

    std::vector<std::string> args{BRINDLESIM_PATH, "--record", record_path_};
    args.insert(args.end(), options.begin(), options.end());
    exec_list argv(std::move(args));

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and the child closes the read end
    // it inherited.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // SIGPIPE as a shell would start it (the test programs ignore it, and
    // an ignored signal stays ignored across exec): the emulator must
    // keep itself from ending by it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    exec_list envp(environment_with({}));
    int rc = posix_spawn(&pid_, BRINDLESIM_PATH, &actions, &attributes, argv.pointers(), envp.pointers());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, a read returns 0 once the child's output
    // ends, which ends the loop below.
    close(out[1]);
    if (rc != 0) {
        pid_ = -1;
        close(out[0]);
        return;
    }
    // The first line of its output is the slave path.
    std::string line;
    // Waits 20 seconds in all for a newline; a timeout, a poll failure or end of output leaves
    // slave_ empty, so started() reports false.
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(20) * 1000);
    while (line.find('\n') == std::string::npos) {
        const int32_t left = milliseconds_until(deadline);
        if (left == 0)
            break;
        pollfd watch{out[0], POLLIN, 0};
        int ready = poll(&watch, 1, left);
        // The deadline is recomputed on the next pass, so an interrupted poll does not extend the
        // total wait.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char chunk[256];
        ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        line.append(chunk, static_cast<size_t>(n));
    }
    close(out[0]);
    size_t end = line.find('\n');
    if (end != std::string::npos)
        slave_ = line.substr(0, end);
}

sim_device::~sim_device()
{
    stop();
}

std::pair<std::string, std::string> sim_device::env(int port) const
{
    return {"BRINDLE_COM" + std::to_string(port), slave_};
}

int sim_device::stop(int signal)
{
    if (pid_ < 0)
        return status_;
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    kill(pid_, signal);
    // It exits within a fraction of a second, after taking up what the
    // host sent; killed if still there after ten.
    bool killed = false;
    int status = 0;
    for (;;) {
        // WNOHANG with a 10 ms sleep keeps the loop checking the clock, so SIGKILL can be sent at
        // ten seconds; a reap or any error other than EINTR ends it.
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            break;
        if (done < 0 && errno != EINTR)
            break;
        if (!killed && std::chrono::steady_clock::now() - start >= 10s) {
            kill(pid_, SIGKILL);
            killed = true;
        }
        usleep(10000);
    }
    pid_ = -1;
    // A child ended by a signal, including the SIGKILL above, gives -1; because pid_ is now -1,
    // later calls return this cached value.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

std::string sim_device::received()
{
    stop();
    return received_so_far();
}

std::string sim_device::received_so_far() const
{
    // Empty when the record file could not be created in the constructor.
    return record_path_.empty() ? std::string() : read_file(record_path_);
}
