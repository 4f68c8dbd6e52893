// What the program leaves on its port when it ends: nothing. The exclusive
// mark is a property of the tty and outlives the program on a
// pseudo-terminal whose other side stays open, so every ending releases it;
// the fatal path frees the device before its pause; and a port mapped to an
// empty variable is refused rather than taken for the default device.
#include "tests/serial/device_session.h"
#include "tests/support/process_io.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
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

// The utility started with pipes; its output (standard error joined) read
// as it comes.
struct running_host {
    running_host(const std::vector<std::string> &args, const std::pair<std::string, std::string> &port)
    {
        std::vector<std::string> shell_args = {"-c", "exec \"$0\" \"$@\" 2>&1", BRINDLEHOST_PATH};
        shell_args.insert(shell_args.end(), args.begin(), args.end());
        pid = spawn_with_pipes("/bin/sh", shell_args, {port}, &in, &out);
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
    // The raw wait status, once it has ended.
    int finish()
    {
        if (in >= 0)
            end_input();
        while (read_available(out, 1000, output)) {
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
    int status;             // exit status, or the signal that ends it
};

TEST(PortRelease, EveryEndingLeavesThePortFreeOfTheExclusiveMark)
{
    const std::vector<ending_case> cases = {
        {"-e connect", {}, {"-e", "connect 1"}, "", ending::end_of_input, 0, "", 0},
        {"exit", {}, {}, "connect 1\nexit\n", ending::exit_command, 0, "", 0},
        {"end of input", {}, {}, "connect 1\n", ending::end_of_input, 0, "", 1},
        {"SIGINT at the prompt", {}, {}, "connect 1\n", ending::signal, SIGINT, "Connected at", SIGINT},
        {"SIGTERM at the prompt", {}, {}, "connect 1\n", ending::signal, SIGTERM, "Connected at", SIGTERM},
        {"SIGHUP at the prompt", {}, {}, "connect 1\n", ending::signal, SIGHUP, "Connected at", SIGHUP},
        // The device takes the packets without a word: the utility waits 5 s
        // for each reply, and the signal ends that wait.
        {"SIGINT while waiting for the device",
         {"--dl-silent", "1"},
         {},
         "connect 1\ndownload\ny\ny\n",
         ending::signal,
         SIGINT,
         "Implicit Rule only",
         SIGINT},
    };
    for (const ending_case &c : cases) {
        sim_device device(c.device);
        ASSERT_TRUE(device.started());
        running_host host(c.args, device.env(1));
        ASSERT_GT(host.pid, 0);
        if (!c.input.empty())
            write_all(host.in, c.input);
        if (c.how == ending::signal) {
            ASSERT_TRUE(host.wait_for(c.wait_first)) << c.what << "\n" << host.output;
            ASSERT_TRUE(host.wait_for("Connected at")) << c.what << "\n" << host.output;
            kill(host.pid, c.signal_number);
        }
        const int status = host.finish();
        EXPECT_NE(host.output.find("Connected at 19200"), std::string::npos) << c.what << "\n" << host.output;
        if (c.how == ending::signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.status) << c.what << ": status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.what << ": status " << status;
        }
        EXPECT_EQ(exclusive_mark(device.slave_path()), 0) << c.what;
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
    const session_result prompt = run_brindlehost("connect 1\nexit\n", {{"BRINDLE_COM1", ""}});
    EXPECT_EQ(prompt.output, transcript("Command> " + refusal + "Command> "));
    EXPECT_EQ(prompt.status, 0);
    const session_result scripted = run_program(BRINDLEHOST_PATH, {"-e", "connect 1"}, "", {{"BRINDLE_COM1", ""}});
    EXPECT_EQ(scripted.output, refusal);
    EXPECT_EQ(scripted.status, 1);
}

} // namespace
