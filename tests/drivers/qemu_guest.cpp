/*
 * Drives a QEMU x86-64 guest for tests. The constructor starts QEMU through /bin/sh with the guest
 * console on pipes and the monitor on a Unix socket, then connects to that socket and drains its
 * first prompt. boot waits on the console for the guest's "@@ready" line. After that, run sends
 * each line wrapped so that it prints a numbered end marker and its exit status. Console output
 * piles up in console_, which await and run index by position; failure_ holds the reason the first
 * failed step gives, and later calls check monitor_fd_ or ready_ to skip their work.
 */
#include "tests/drivers/qemu_guest.h"

#include "common/deadline.h"
#include "tests/support/process_io.h"
#include "tests/support/program_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Booting takes some ten seconds on an idle machine under software
// emulation; a loaded one may take many times that.
constexpr int BOOT_SECONDS = 240;
// Bounds both the wait for the monitor socket to accept and the wait for each monitor answer.
constexpr int MONITOR_SECONDS = 20;

// QEMU opens its listening socket only some time after it starts, so the connect is retried every
// 100 ms until MONITOR_SECONDS pass; gives the connected descriptor or -1.
int connect_monitor(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path that fills the whole array is refused
    // rather than cut short.
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const monotonic_time deadline = deadline_after_ms(MONITOR_SECONDS * 1000);
    while (milliseconds_until(deadline) > 0) {
        // A new socket for each try, because POSIX leaves a socket's state unspecified after a
        // failed connect.
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return fd;
        close(fd);
        usleep(100 * 1000);
    }
    return -1;
}

// Reads from fd into `into` (without the carriage returns) until `text`
// shows there at or after `from`, or the deadline passes or the output
// ends. Where it shows, or npos.
size_t read_until(int fd, const std::string &text, size_t from, std::string &into, monotonic_time deadline)
{
    for (;;) {
        // Searching before reading finds text that earlier reads already put in `into`.
        const size_t at = into.find(text, from);
        if (at != std::string::npos)
            return at;
        const int32_t left = milliseconds_until(deadline);
        // A deadline that has passed gives npos, even while the output is still open.
        if (left == 0)
            return std::string::npos;
        std::string chunk;
        // Each read waits at most 200 ms, so the loop looks at the deadline at least that often;
        // with 150 ms left it waits 150.
        const bool open = read_available(fd, left < 200 ? left : 200, chunk);
        for (char c : chunk)
            if (c != '\r')
                into += c;
        // The output has ended and this pass added nothing, so no more text can come and the
        // answer is final.
        if (!open && chunk.empty())
            return into.find(text, from);
    }
}

} // namespace

// On either failure it sets failure_ and returns, leaving monitor_fd_ at -1, which makes boot and
// monitor do nothing.
qemu_guest::qemu_guest(const guest_files &files, const std::vector<std::string> &devices,
                       const std::string &monitor_path)
{
    // The console is QEMU's standard input and output, the first UART of
    // the guest (ttyS0); the devices' UART comes after it.
    std::vector<std::string> args{"-c",
                                  "exec qemu-system-x86_64 \"$@\"",
                                  "qemu-system-x86_64",
                                  "-accel",
                                  "tcg",
                                  "-smp",
                                  "1",
                                  "-m",
                                  "512",
                                  "-nodefaults",
                                  "-display",
                                  "none",
                                  "-no-reboot",
                                  "-serial",
                                  "stdio",
                                  "-monitor",
                                  "unix:" + monitor_path + ",server=on,wait=off",
                                  "-kernel",
                                  files.kernel,
                                  "-initrd",
                                  files.initramfs,
                                  "-append",
                                  "console=ttyS0 quiet panic=-1"};
    // "qemu-system-x86_64" after the -c script becomes $0 and the rest becomes "$@", so the
    // devices' options go through to QEMU after the fixed ones.
    args.insert(args.end(), devices.begin(), devices.end());
    // Because the script execs QEMU, pid_ ends up being QEMU's own process, which the destructor
    // signals and reaps.
    pid_ = spawn_with_pipes("/bin/sh", args, {}, &console_in_, &console_out_);
    if (pid_ < 0) {
        failure_ = "could not start qemu-system-x86_64";
        return;
    }
    monitor_fd_ = connect_monitor(monitor_path);
    if (monitor_fd_ < 0) {
        failure_ = "QEMU's monitor did not open; the console said:\n" + console_;
        return;
    }
    std::string banner;
    // Draining the greeting up to the first prompt makes the first monitor() answer begin with its
    // own echo.
    read_until(monitor_fd_, "(qemu) ", 0, banner, deadline_after_ms(MONITOR_SECONDS * 1000));
}

std::string qemu_guest::pty_of(const std::string &id)
{
    // "id: filename=pty:/dev/pts/N"
    const std::string list = monitor("info chardev");
    // Both the list and the key are prefixed with "\n" so the id must start a line: "uart" does
    // not match "myuart".
    const std::string key = "\n" + id + ": filename=pty:";
    const size_t at = ("\n" + list).find(key);
    if (at == std::string::npos)
        return "";
    // The key's leading "\n" is not in list, hence the -1: for "uart: filename=pty:/dev/pts/3", at
    // is 0, key.size() is 20, and begin is 19, the '/' of the path.
    const size_t begin = at + key.size() - 1;
    const size_t end = list.find_first_of("\r\n", begin);
    return list.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

void qemu_guest::boot()
{
    // The constructor failed, and failure_ already says why.
    if (monitor_fd_ < 0)
        return;
    if (await("@@ready\n", 0, BOOT_SECONDS) == std::string::npos) {
        failure_ = "the guest did not reach its shell; the console said:\n" + console_;
        return;
    }
    ready_ = true;
}

qemu_guest::~qemu_guest()
{
    if (monitor_fd_ >= 0)
        close(monitor_fd_);
    if (console_in_ >= 0)
        close(console_in_);
    if (console_out_ >= 0)
        close(console_out_);
    if (pid_ < 0)
        return;
    // SIGTERM first, polled every 50 ms for up to ten seconds, then SIGKILL and a blocking wait.
    kill(pid_, SIGTERM);
    const monotonic_time deadline = deadline_after_ms(10 * 1000);
    int status = 0;
    // WNOHANG returns 0 while the child still runs; a reaped child or an error ends the loop.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (milliseconds_until(deadline) == 0) {
            kill(pid_, SIGKILL);
            wait_for_exit(pid_);
            break;
        }
        usleep(50 * 1000);
    }
}

size_t qemu_guest::await(const std::string &text, size_t from, int timeout_seconds)
{
    return read_until(console_out_, text, from, console_,
                      deadline_after_ms(static_cast<uint64_t>(timeout_seconds) * 1000));
}

guest_run qemu_guest::run(const std::string &line, int timeout_seconds)
{
    guest_run result;
    // Before a successful boot the result keeps status -1 and empty output.
    if (!ready_)
        return result;
    // The trailing space keeps "@@end1 " from matching "@@end10 ", and a new number on each call
    // keeps one run's marker apart from another's.
    const std::string mark = "@@end" + std::to_string(next_mark_++) + " ";
    // Only console text after this point belongs to this run, so the search starts here.
    const size_t start = console_.size();
    if (!write_all(console_in_, "( " + line + " ) </dev/null 2>&1; echo \"" + mark + "$?\"\n"))
        return result;
    const size_t at = await(mark, start, timeout_seconds);
    if (at == std::string::npos) {
        result.output = console_.substr(start);
        return result;
    }
    // Waiting for the line end makes sure all the status digits have arrived before atoi reads
    // them; "@@end3 127\n" gives 127.
    const size_t end = await("\n", at, 10);
    result.output = console_.substr(start, at - start);
    if (end != std::string::npos)
        result.status = std::atoi(console_.c_str() + at + mark.size());
    return result;
}

std::string qemu_guest::monitor(const std::string &command)
{
    // "no monitor" covers both a missing connection and a failed write.
    if (monitor_fd_ < 0 || !write_all(monitor_fd_, command + "\n"))
        return "no monitor";
    std::string answer;
    read_until(monitor_fd_, "(qemu) ", 0, answer, deadline_after_ms(MONITOR_SECONDS * 1000));
    // The monitor echoes the command as typed, cursor moves and all, on
    // the first line, and ends with its prompt: neither is the answer.
    const size_t first_line_end = answer.find('\n');
    // With no newline, everything read is the echo, and the answer becomes "".
    answer.erase(0, first_line_end == std::string::npos ? answer.size() : first_line_end + 1);
    const size_t prompt = answer.rfind("(qemu) ");
    if (prompt != std::string::npos)
        answer.erase(prompt);
    return answer;
}
