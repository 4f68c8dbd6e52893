// The line given back as it was found: whatever settings an operator or
// another program left on the tty are the settings it has again once the
// utility lets go of it, by a disconnect, a change of speed, or the fatal
// ending of a failed read. And the terminal the utility runs on is never
// taken for its port.
#include "tests/support/device_runs.h"
#include "tests/serial/line_probe.h"
#include "tests/support/temp_folder.h"
#include "tests/support/terminal_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

// The utility at the prompt on a device, its standard error joined to
// the output.
live_session host_on(const sim_device &device)
{
    return live_session("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", BRINDLEHOST_PATH}, {device.env(1)});
}

struct letting_go {
    const char *what;
    std::string commands; // after the connect
    std::string done;     // what the utility prints once it has let go
};

TEST(LineRestore, DisconnectAndSpeedChangeLeaveTheLineAsFound)
{
    const std::vector<letting_go> cases = {
        {"disconnect", "disconnect\n", "Disconnected\n"},
        {"baud, then disconnect", "baud 38400\ndisconnect\n", "Disconnected\n"},
    };
    for (const letting_go &c : cases) {
        for (const found_line &line : found_lines()) {
            sim_device device;
            ASSERT_TRUE(device.started());
            ASSERT_TRUE(write_line_settings(device.slave_path(), line.settings));
            const line_settings found = read_line_settings(device.slave_path());
            live_session host = host_on(device);
            host.send("connect 1\n");
            ASSERT_TRUE(host.wait_for("Connected at 19200\n")) << host.output();
            EXPECT_NE(read_line_settings(device.slave_path()), found) << "the line was not set up";
            host.send(c.commands);
            ASSERT_TRUE(host.wait_for(c.done)) << c.what << "\n" << host.output();
            // Still running: the close gave the line back, not the exit.
            EXPECT_EQ(read_line_settings(device.slave_path()), found) << c.what << ", found " << line.what;
            host.send("exit\n");
            EXPECT_EQ(host.finish().status, 0) << c.what << "\n" << host.output();
        }
    }
}

TEST(LineRestore, SpeedChangeHoldsTheLineAtTheNewSpeed)
{
    sim_device device;
    ASSERT_TRUE(device.started());
    ASSERT_TRUE(write_line_settings(device.slave_path(), found_lines()[0].settings));
    live_session host = host_on(device);
    host.send("connect 1\nbaud 38400\n");
    ASSERT_TRUE(host.wait_for("Connected at 38400\n")) << host.output();
    const line_settings held = read_line_settings(device.slave_path());
    EXPECT_EQ(held.ospeed, 38400u);
    EXPECT_EQ(held.lflag & ICANON, 0u) << held;
    host.send("exit\n");
    EXPECT_EQ(host.finish().status, 0) << host.output();
}

// Another program puts the line into line mode while the utility waits
// for the device and types the end-of-file key on it: the utility's read
// of the line ends with nothing, the read fails, and the fatal ending
// puts back what the utility found before it ends.
TEST(LineRestore, TheFatalEndingOfAFailedReadLeavesTheLineAsFound)
{
    sim_device device({"--dl-silent", "1"});
    ASSERT_TRUE(device.started());
    ASSERT_TRUE(write_line_settings(device.slave_path(), found_lines()[2].settings));
    const line_settings found = read_line_settings(device.slave_path());
    live_session host = host_on(device);
    host.send("connect 1\ndownload\ny\ny\n");
    ASSERT_TRUE(host.wait_for("Implicit Rule only")) << host.output();

    line_settings line_mode = read_line_settings(device.slave_path());
    line_mode.lflag |= ICANON;
    line_mode.cc[VEOF] = 0x04;
    ASSERT_TRUE(write_line_settings(device.slave_path(), line_mode));
    const int fd = open(device.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const char end_of_file = 0x04;
    const int typed = ioctl(fd, TIOCSTI, &end_of_file);
    const int typing_error = errno;
    close(fd);
    if (typed != 0)
        GTEST_SKIP() << "this kernel does not let a key be typed on a terminal (TIOCSTI): "
                     << std::strerror(typing_error);

    ASSERT_TRUE(host.wait_for("Return code 26, system error code ", 30)) << host.output();
    const program_result run = host.finish(30);
    EXPECT_EQ(run.status, -1) << run.output; // the abnormal ending
    EXPECT_EQ(read_line_settings(device.slave_path()), found);
}

// The pseudo-terminal's settings as a new one has them.
line_settings fresh_terminal_settings()
{
    int master = -1;
    int slave = -1;
    std::array<char, 64> name{};
    if (openpty(&master, &slave, name.data(), nullptr, nullptr) != 0)
        return {};
    const line_settings settings = read_line_settings(name.data());
    close(slave);
    close(master);
    return settings;
}

// The utility on a terminal of its own, its port that very terminal: by
// its standard streams (BRINDLE_COM1 naming the node they are open on) or
// as its controlling terminal alone (/dev/tty, its streams elsewhere).
// Refused before a byte or a setting reaches the terminal. A shell holds
// the terminal afterwards, so that it is looked at as the utility left
// it (the end of the session's leader would reset it).
TEST(LineRestore, TheProgramsOwnTerminalIsRefused)
{
    const std::string refused = "\a\aError: cannot open COM port ";
    const std::string not_opened = "\a\aError: could not open COM port ";
    const line_settings fresh = fresh_terminal_settings();
    ASSERT_TRUE(fresh.ok);
    temp_folder folder;
    const std::string log = folder.file("output");
    struct own_case {
        const char *what;
        std::string run; // the utility's command line, as /bin/sh reads it
        std::vector<std::pair<std::string, std::string>> env;
        std::string on_terminal;
        std::string in_log;
    };
    const std::vector<own_case> cases = {
        {"its standard streams",
         "\"$0\" -e 'connect 1'",
         {{"BRINDLE_COM1", "/proc/self/fd/0"}},
         // Everything on the terminal is the utility's message: nothing
         // of the version request.
         "Connecting at 19200...\r\n" + refused +
             "COM1: it is the terminal this program runs on (COM1 stands for /proc/self/fd/0, as BRINDLE_COM1 "
             "says; set it to the device's path)\r\n" +
             not_opened + "COM1\r\n",
         ""},
        {"its controlling terminal",
         "\"$0\" -e 'connect /dev/tty' </dev/null >\"$1\" 2>&1",
         {},
         "",
         "Connecting at 19200...\n" + refused +
             "/dev/tty: it is the terminal this program runs on (/dev/tty: name the device's own port, see ls "
             "/dev/serial/by-id)\n" +
             not_opened + "/dev/tty\n"},
    };
    for (const own_case &c : cases) {
        const std::string script = c.run + "; echo \"status $?\"; read reply";
        terminal_session host("/bin/sh", {"-c", script, BRINDLEHOST_PATH, log}, c.env);
        ASSERT_TRUE(host.wait_for("status ")) << c.what << "\n" << host.output();
        ASSERT_TRUE(host.wait_for("\r\n")) << c.what << "\n" << host.output();
        EXPECT_EQ(host.output(), c.on_terminal + "status 1\r\n") << c.what;
        const termios left = host.settings();
        EXPECT_EQ(left.c_iflag, fresh.iflag) << c.what;
        EXPECT_EQ(left.c_oflag, fresh.oflag) << c.what;
        EXPECT_EQ(left.c_cflag, fresh.cflag) << c.what; // the speed among them
        EXPECT_EQ(left.c_lflag, fresh.lflag) << c.what;
        host.type("\n");
        EXPECT_EQ(host.finish().status, 0) << c.what;
        if (!c.in_log.empty()) {
            EXPECT_EQ(read_file(log), c.in_log) << c.what;
        }
    }
}

} // namespace
