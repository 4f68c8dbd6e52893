/*
 * Runs the utility under test either in process against a captured console or as a child with
 * piped input and output, and provides text helpers for expected output and files.
 * spawn_with_pipes() starts a child wired to two pipes. run_program() feeds the whole input and
 * collects all output under one deadline, and run_brindlehost() and run_shell() are fixed uses of
 * it.
 */
#include "tests/support/program_run.h"

#include "common/deadline.h"
#include "tests/support/process_io.h"

#include "shell/shell.h"
#include "tests/support/console_capture.h"
#include "tests/support/environment.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

program_result run_shell_in_process(const std::string &input)
{
    console_capture console(input);
    program_result result;
    result.status = shell_main(console.in(), console.out());
    result.output = console.text();
    return result;
}

program_result run_shell_in_process(const std::string &input, struct session &work)
{
    console_capture console(input);
    program_result result;
    result.status = shell_main(console.in(), console.out(), work);
    result.output = console.text();
    return result;
}

int spawn_with_pipes(const std::string &path, const std::vector<std::string> &args,
                     const std::vector<std::pair<std::string, std::string>> &env, int *in_fd, int *out_fd)
{
    int in_pipe[2];
    int out_pipe[2];
    // Close-on-exec: a process spawned meanwhile by another thread must not
    // inherit our ends, or the child would never see the end of its input.
    if (pipe2(in_pipe, O_CLOEXEC) != 0)
        return -1;
    // Each failure closes what was opened so far and returns -1 without setting in_fd or out_fd.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        return -1;
    }

    exec_list envp(environment_with(env));
    std::vector<std::string> argv_text{path};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    exec_list argv(std::move(argv_text));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 gives the child descriptors 0 and 1 without close-on-exec, so they survive the exec
    // while the original pipe ends close with it.
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.pointers(), envp.pointers());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so the output pipe reaches end of file once the child's
    // copies are closed.
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (rc != 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        return -1;
    }
    // Ignoring SIGPIPE process-wide turns a write to a child that closed its input into an EPIPE
    // error instead of killing the test.
    std::signal(SIGPIPE, SIG_IGN);
    *in_fd = in_pipe[1];
    *out_fd = out_pipe[0];
    return pid;
}

program_result run_program(const std::string &path, const std::vector<std::string> &args, const std::string &input,
                           const std::vector<std::pair<std::string, std::string>> &env, int timeout_seconds)
{
    program_result result;
    int to_child = -1;
    int from_child = -1;
    pid_t pid = spawn_with_pipes(path, args, env, &to_child, &from_child);
    if (pid < 0)
        return result;

    // Non-blocking input means a child that stops reading while its output fills never stalls the
    // loop that drains that output.
    fcntl(to_child, F_SETFL, O_NONBLOCK);
    size_t written = 0;
    if (input.empty()) {
        close(to_child);
        to_child = -1;
    }
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_seconds) * 1000);
    bool out_open = true;
    while (out_open) {
        pollfd fds[2] = {{from_child, POLLIN, 0}, {to_child, POLLOUT, 0}};
        int nfds = to_child >= 0 ? 2 : 1;
        const int32_t left = milliseconds_until(deadline);
        // At the deadline the child is killed and the loop left; wait_for_exit then reaps it.
        if (left == 0) {
            kill(pid, SIGKILL);
            break;
        }
        int ready = poll(fds, nfds, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char chunk[4096];
            ssize_t n = read(from_child, chunk, sizeof chunk);
            if (n > 0)
                result.output.append(chunk, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                out_open = false;
        }
        if (nfds == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(to_child, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            // A write error such as EPIPE gives up on the rest of the input by counting it as
            // written, which closes the pipe.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                written = input.size();
            if (written >= input.size()) {
                close(to_child);
                to_child = -1;
            }
        }
    }
    if (to_child >= 0)
        close(to_child);
    close(from_child);
    const int status = wait_for_exit(pid);
    // A child killed by a signal reports -1; a spawn failure returns result untouched.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

program_result run_brindlehost(const std::string &input, const std::vector<std::pair<std::string, std::string>> &env,
                               int timeout_seconds)
{
    return run_program(BRINDLEHOST_PATH, {}, input, env, timeout_seconds);
}

std::string startup_text(const char *bracketed_speed)
{
    std::string speeds;
    // Brackets the default speed and follows every speed with a space, so "19200" gives "4800 9600
    // [19200] 38400 57600 "; a text that matches none brackets none.
    for (const char *speed : {"4800", "9600", "19200", "38400", "57600"}) {
        if (std::strcmp(speed, bracketed_speed) == 0)
            speeds += std::string("[") + speed + "] ";
        else
            speeds += std::string(speed) + " ";
    }
    return "Brindlebox PC Host Digi Utility Version 2.83a\n"
           "\n\t\tCommand Summary:\n"
           "Command    Arguments            Comments\n"
           "help                            Displays this summary (alias ?)\n"
           ".                               Repeats the previous command\n"
           "angles                          Displays the Angles format used for Lat and Lon\n"
           "baud       baud                 Changes the baud rates on host and Brindlebox\n"
           "\t\t\t\tonce connected. Default [ ]\n"
           "           Valid Baud Rates:\t" +
           speeds +
           "\n"
           "configure  file_name            Reads a Configuration file\n"
           "dconfigure                      Displays the Configuration\n"
           "rules      file_name            Reads a Rules file\n"
           "drules                          Displays the Rules\n"
           "deditpath                       Displays the all the Path Edits\n"
           "connect    com_port [baud]      Connect to Brindlebox at optional baud\n"
           "\t\t\t\t(8 bits No Parity 1 Stop)\n"
           "disconnect                      Disconnect from the Brindlebox\n"
           "download                        Download Configuration and Rules to Brindlebox\n"
           "firmware   com_port file_name   Update Brindlebox firmware from firmware file\n"
           "serialtest iterations           Serial data test for the specified iterations\n"
           "exit                            Exits this program (aliases quit, x)\n"
           "\n";
}

program_result run_shell(const std::string &command_line, int timeout_seconds)
{
    // exec 2>&1 sends standard error into the captured output; the input is empty, so it is closed
    // at once.
    return run_program("/bin/sh", {"-c", "exec 2>&1; " + command_line}, "", {}, timeout_seconds);
}

std::string read_file(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> hex_records(const std::string &path)
{
    std::vector<std::string> records;
    std::string text = read_file(path);
    size_t start = 0;
    // Splits on line feeds, drops one trailing carriage return and keeps only lines beginning with
    // ':'. For example, "x\r\n:0A\r\n:00" gives ":0A" and ":00", and a last line without a line
    // feed still counts.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == ':')
            records.push_back(line);
        start = end + 1;
    }
    return records;
}
