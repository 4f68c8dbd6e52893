// What the program leaves on its port when it ends: nothing. The exclusive
// mark and the line's settings are properties of the tty and outlive the
// program on a pseudo-terminal whose other side stays open, so every ending
// gives the line back as it was found, and ends as the signal would have
// ended it; an output pipe closed early ends nothing; the fatal path frees
// the device before its pause; and a port mapped to an empty variable is
// refused rather than taken for the default device.
#include "tests/support/device_runs.h"
#include "tests/serial/line_probe.h"
#include "tests/support/process_io.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Whether the tty at path carries the exclusive mark (TIOCGEXCL; opened
// as root here, whom the mark does not keep out). -1 when it cannot tell.
int exclusive_mark(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int mark = -1;
    if (ioctl(fd, TIOCGEXCL, &mark) != 0)
        mark = -1;
    close(fd);
    return mark;
}

// Whether another opener could take the tty's lock now.
bool lock_free(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// A core file is written, and so shows in a wait status, only where its
// size limit allows and the kernel writes it into the working folder; a
// core file handed to a program, or written elsewhere, would outlive the
// test.
bool cores_land_in_working_folder()
{
    const std::string pattern = read_file("/proc/sys/kernel/core_pattern");
    return !pattern.empty() && pattern[0] != '|' && pattern.find('/') == std::string::npos;
}

// The utility started with pipes; its output (standard error joined) read
// as it comes. It runs in `folder` (when given) with core files allowed
// as far as the hard limit goes where they land there.
struct running_host {
    running_host(const std::vector<std::string> &args, const std::pair<std::string, std::string> &port,
                 const std::string &folder = "")
    {
        const std::string script = std::string(cores_land_in_working_folder() && !folder.empty()
                                                   ? "ulimit -c \"$(ulimit -H -c)\" 2>/dev/null; "
                                                   : "") +
                                   (folder.empty() ? "" : "cd \"$HOST_FOLDER\" || exit 125; ") +
                                   "exec \"$0\" \"$@\" 2>&1";
        std::vector<std::string> shell_args = {"-c", script, BRINDLEHOST_PATH};
        shell_args.insert(shell_args.end(), args.begin(), args.end());
        pid = spawn_with_pipes("/bin/sh", shell_args, {port, {"HOST_FOLDER", folder}}, &in, &out);
    }
    ~running_host()
    {
        if (in >= 0)
            close(in);
        if (out >= 0)
            close(out);
        if (pid > 0) {
            kill(pid, SIGKILL);
            wait_for_exit(pid);
        }
    }
    running_host(const running_host &) = delete;
    running_host &operator=(const running_host &) = delete;

    bool wait_for(const std::string &text)
    {
        for (int i = 0; i < 300 && output.find(text) == std::string::npos; ++i)
            if (!read_available(out, 100, output))
                break;
        return output.find(text) != std::string::npos;
    }
    void end_input()
    {
        close(in);
        in = -1;
    }
    // Reads until at least count bytes have come, then closes the output,
    // as a reader such as head does.
    bool stop_reading_after(size_t count)
    {
        for (int i = 0; i < 300 && output.size() < count; ++i)
            if (!read_available(out, 100, output))
                break;
        close(out);
        out = -1;
        return output.size() >= count;
    }
    // The raw wait status, once it has ended.
    int finish()
    {
        if (in >= 0)
            end_input();
        while (out >= 0 && read_available(out, 1000, output)) {
        }
        const int status = wait_for_exit(pid);
        pid = -1;
        return status;
    }

    pid_t pid = -1;
    int in = -1;
    int out = -1;
    std::string output;
};

enum class ending {
    exit_command,
    end_of_input,
    signal
};

struct ending_case {
    const char *what;
    std::vector<std::string> device; // the emulator's options
    std::vector<std::string> args;
    std::string input;      // sent once connected
    ending how;
    int signal_number;      // for ending::signal
    std::string wait_first; // what to see before the signal
    int status;             // exit status, for the endings without a signal
};

// The wait status of a process ended by the signal's default action in
// `folder` with the given core file size limit: what the utility's ending
// must look like from outside.
int default_ending(int signal_number, const std::string &folder, rlim_t core_limit)
{
    const pid_t child = fork();
    if (child == 0) {
        struct rlimit limit {};
        getrlimit(RLIMIT_CORE, &limit);
        limit.rlim_cur = core_limit;
        setrlimit(RLIMIT_CORE, &limit);
        if (chdir(folder.c_str()) != 0)
            _exit(125);
        signal(signal_number, SIG_DFL);
        sigset_t all;
        sigemptyset(&all);
        sigaddset(&all, signal_number);
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
        raise(signal_number);
        _exit(126);
    }
    return child > 0 ? wait_for_exit(child) : -1;
}

// The soft core file size limit of a running process.
rlim_t core_limit_of(pid_t pid)
{
    struct rlimit limit {};
    return prlimit(pid, RLIMIT_CORE, nullptr, &limit) == 0 ? limit.rlim_cur : 0;
}

std::string wait_status_text(int status)
{
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status)) + (WCOREDUMP(status) ? " (core dumped)" : "");
    return "status " + std::to_string(status);
}

// Every ending leaves the line as it was found (another set of settings
// each time), without the exclusive mark or the lock; a signal ends the
// program as its default action would, core file and all.
TEST(PortRelease, EveryEndingGivesTheLineBackAsFound)
{
    const int realtime = SIGRTMIN + 3;
    const std::vector<ending_case> cases = {
        {"-e connect", {}, {"-e", "connect 1"}, "", ending::end_of_input, 0, "", 0},
        {"exit", {}, {}, "connect 1\nexit\n", ending::exit_command, 0, "", 0},
        {"end of input", {}, {}, "connect 1\n", ending::end_of_input, 0, "", 1},
        {"SIGINT at the prompt", {}, {}, "connect 1\n", ending::signal, SIGINT, "Connected at", 0},
        {"SIGTERM at the prompt", {}, {}, "connect 1\n", ending::signal, SIGTERM, "Connected at", 0},
        {"SIGHUP at the prompt", {}, {}, "connect 1\n", ending::signal, SIGHUP, "Connected at", 0},
        {"SIGQUIT at the prompt", {}, {}, "connect 1\n", ending::signal, SIGQUIT, "Connected at", 0},
        {"SIGUSR1 at the prompt", {}, {}, "connect 1\n", ending::signal, SIGUSR1, "Connected at", 0},
        {"SIGALRM at the prompt", {}, {}, "connect 1\n", ending::signal, SIGALRM, "Connected at", 0},
        {"a real-time signal at the prompt", {}, {}, "connect 1\n", ending::signal, realtime, "Connected at", 0},
        // The device takes the packets without a word: the utility waits 5 s
        // for each reply, and the signal ends that wait.
        {"SIGINT while waiting for the device",
         {"--dl-silent", "1"},
         {},
         "connect 1\ndownload\ny\ny\n",
         ending::signal,
         SIGINT,
         "Implicit Rule only",
         0},
        {"SIGQUIT while waiting for the device",
         {"--dl-silent", "1"},
         {},
         "connect 1\ndownload\ny\ny\n",
         ending::signal,
         SIGQUIT,
         "Implicit Rule only",
         0},
    };
    const auto lines = found_lines();
    size_t next_line = 0;
    for (const ending_case &c : cases) {
        const found_line &line = lines[next_line++ % lines.size()];
        sim_device device(c.device);
        ASSERT_TRUE(device.started());
        ASSERT_TRUE(write_line_settings(device.slave_path(), line.settings)) << c.what;
        const line_settings found = read_line_settings(device.slave_path());
        temp_folder folder;
        running_host host(c.args, device.env(1), folder.path());
        ASSERT_GT(host.pid, 0);
        if (!c.input.empty())
            write_all(host.in, c.input);
        int expected = W_EXITCODE(c.status, 0);
        if (c.how == ending::signal) {
            ASSERT_TRUE(host.wait_for(c.wait_first)) << c.what << "\n" << host.output;
            ASSERT_TRUE(host.wait_for("Connected at")) << c.what << "\n" << host.output;
            EXPECT_NE(read_line_settings(device.slave_path()), found) << c.what << ": the line was not set up";
            expected = default_ending(c.signal_number, folder.path(), core_limit_of(host.pid));
            kill(host.pid, c.signal_number);
        }
        const int status = host.finish();
        EXPECT_NE(host.output.find("Connected at 19200"), std::string::npos) << c.what << "\n" << host.output;
        EXPECT_EQ(wait_status_text(status), wait_status_text(expected)) << c.what;
        EXPECT_EQ(exclusive_mark(device.slave_path()), 0) << c.what;
        EXPECT_TRUE(lock_free(device.slave_path())) << c.what;
        EXPECT_EQ(read_line_settings(device.slave_path()), found) << c.what << ", found " << line.what;
    }
}

// The reader of the output goes away early (as "| head -c 10" does): the
// dialogue with the device still runs to its end, the lost output makes
// the status 1, and the line is given back as found.
TEST(PortRelease, AClosedOutputPipeEndsNoDialogue)
{
    const std::string firmware = std::string(BRINDLE_SOURCE_DIR) + "/examples/firmware.hex";
    const std::vector<std::string> records = hex_records(firmware);
    ASSERT_GT(records.size(), 20u);
    struct pipe_case {
        const char *what;
        std::vector<std::string> args;
        // The device's bytes in order: those of a dialogue that ran to its end.
        std::vector<std::string> sent;
    };
    const std::vector<pipe_case> cases = {
        {"serialtest",
         {"-e", "connect 1", "-e", "serialtest 50"},
         {VERSION_REQUEST + "serialtest\n" + serialtest_pattern(50) + "\x03"}},
        {"firmware update", {"-y", "-e", "firmware 1 " + firmware}, records},
    };
    for (const pipe_case &c : cases) {
        sim_device device;
        ASSERT_TRUE(device.started());
        ASSERT_TRUE(write_line_settings(device.slave_path(), found_lines()[0].settings));
        const line_settings found = read_line_settings(device.slave_path());
        running_host host(c.args, device.env(1));
        ASSERT_GT(host.pid, 0);
        ASSERT_TRUE(host.stop_reading_after(10)) << c.what << "\n" << host.output;
        const int status = host.finish();
        EXPECT_EQ(wait_status_text(status), "exit 1") << c.what;
        EXPECT_EQ(exclusive_mark(device.slave_path()), 0) << c.what;
        EXPECT_TRUE(lock_free(device.slave_path())) << c.what;
        EXPECT_EQ(read_line_settings(device.slave_path()), found) << c.what;
        const std::string received = device.received();
        size_t at = 0;
        for (const std::string &bytes : c.sent) {
            at = received.find(bytes, at);
            ASSERT_NE(at, std::string::npos) << c.what << ": never sent: " << bytes;
        }
    }
}

// A device gone mid-download: the read fails, and during the pause before
// the abnormal ending the utility holds the device no longer.
TEST(PortRelease, TheFatalPathFreesTheDeviceBeforeItsPause)
{
    sim_device device({"--dl-vanish", "3"});
    ASSERT_TRUE(device.started());
    const std::string slave = device.slave_path();
    running_host host({}, device.env(1));
    ASSERT_GT(host.pid, 0);
    write_all(host.in, "connect 1\ndownload\ny\ny\n");
    ASSERT_TRUE(host.wait_for("Return code 26, system error code ")) << host.output;

    // The port is closed right after the messages: allow the process that
    // moment on a loaded machine, but look well within the 5 s pause.
    const std::string fd_folder = "/proc/" + std::to_string(host.pid) + "/fd/";
    const auto descriptors_on_slave = [&] {
        std::vector<std::string> held;
        for (int fd = 0; fd < 64; ++fd) {
            std::array<char, 256> target{};
            const ssize_t n = readlink((fd_folder + std::to_string(fd)).c_str(), target.data(), target.size() - 1);
            if (n > 0 && std::string(target.data(), static_cast<size_t>(n)).rfind(slave, 0) == 0)
                held.push_back(std::to_string(fd));
        }
        return held;
    };
    std::vector<std::string> held = descriptors_on_slave();
    for (int tries = 0; !held.empty() && tries < 20; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held = descriptors_on_slave();
    }
    EXPECT_EQ(held, std::vector<std::string>{}) << "descriptors still on " << slave;

    const int status = host.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status;
}

// BRINDLE_COM1 set but empty: a mistake named, not /dev/ttyS0.
TEST(PortRelease, AnEmptyPortVariableIsRefused)
{
    const std::string refusal = "Connecting at 19200...\n"
                                "\a\aError: cannot open COM port COM1: BRINDLE_COM1 is set but empty (set it to the "
                                "device's path, or unset it for /dev/ttyS0)\n"
                                "\a\aError: could not open COM port COM1\n";
    const program_result prompt = run_brindlehost("connect 1\nexit\n", {{"BRINDLE_COM1", ""}});
    EXPECT_EQ(prompt.output, transcript("Command> " + refusal + "Command> "));
    EXPECT_EQ(prompt.status, 0);
    const program_result scripted = run_program(BRINDLEHOST_PATH, {"-e", "connect 1"}, "", {{"BRINDLE_COM1", ""}});
    EXPECT_EQ(scripted.output, refusal);
    EXPECT_EQ(scripted.status, 1);
}

} // namespace
