// The Windows build under Wine against the device emulator: each session
// runs through the Linux build and through brindlehost.exe, each with a
// device of its own; the transcripts (CR LF on Windows, as its standard
// output is in text mode) and every byte the devices received must be
// the same. Each test uses COM port numbers of its own.
#include "tests/support/device_bytes.h"
#include "tests/support/test_folder.h"
#include "tests/wine/wine_host.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <cstdio>
#include <fcntl.h>
#include <future>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string DATA = BRINDLE_TEST_DATA;

void expect_same(const twin_run &run, const std::string &what)
{
    EXPECT_EQ(run.windows.output, crlf(run.native.output)) << what;
    EXPECT_EQ(run.windows.status, run.native.status) << what;
    EXPECT_EQ(run.windows_received, run.native_received) << what;
}

TEST(WindowsDevice, ConnectBaudSerialtestDisconnect)
{
    REQUIRE_WINE();
    twin_run run = run_both("connect 2\nbaud 57600\nserialtest 2\ndisconnect\nexit\n", 2, {});
    expect_same(run, "baud");
    EXPECT_EQ(run.windows.output, crlf(startup_text() + "Command> Connecting at 19200...\n\aConnected at 19200\n"
                                                        "Command> Connecting at 57600...\n\aConnected at 57600\n"
                                                        "Command> ..\nSerial test passed: wrote 126 characters\n"
                                                        "Command> Disconnected\nCommand> "));
    EXPECT_EQ(run.windows_received,
              VERSION_REQUEST + "host 57600\n" + "\n" + "serialtest\n" + serialtest_pattern(2) + "\x03");
}

TEST(WindowsDevice, NulBytesFromTheDeviceNeverReachTheProgram)
{
    REQUIRE_WINE();
    // A 0x00 before every byte the device sends: the reads of the version
    // reply and of each echo still wait for their count of other bytes.
    twin_run run = run_both("connect 3 9600\nserialtest 3\ndisconnect\nexit\n", 3, {"--nul"});
    expect_same(run, "--nul");
    EXPECT_NE(run.windows.output.find("\aConnected at 9600\r\n"), std::string::npos);
    EXPECT_NE(run.windows.output.find("Serial test passed: wrote 189 characters\r\n"), std::string::npos);
}

TEST(WindowsDevice, FailuresAndTimeOuts)
{
    REQUIRE_WINE();
    struct row {
        int port;
        std::vector<std::string> options;
        std::string input;
        bool fails;
    };
    const std::vector<row> rows = {
        {4, {"--silent"}, "connect 4\nexit\n", true},
        {5, {"--version", "2.8"}, "connect 5\ndisconnect\nexit\n", true},
        {6, {"--echo-wrong", "5"}, "connect 6\nserialtest 2\nexit\n", true},
        {7, {"--echo-stop", "3"}, "connect 7\nserialtest 1\nexit\n", true},
        {8, {"--speed", "9600"}, "connect 8 9600\nbaud 38400\nserialtest 1\nexit\n", false},
    };
    std::vector<std::future<twin_run>> running;
    for (const row &r : rows)
        running.push_back(std::async(std::launch::async, [r] { return run_both(r.input, r.port, r.options); }));
    for (size_t i = 0; i < rows.size(); ++i) {
        twin_run run = running[i].get();
        expect_same(run, rows[i].input);
        EXPECT_EQ(run.native.output.find("\a\aError") != std::string::npos, rows[i].fails) << rows[i].input;
    }
}

TEST(WindowsDevice, PortWithoutADevice)
{
    REQUIRE_WINE();
    // COM20 leads to no device. Which call fails first is up to the
    // system; its message ends in the system's own text, one line.
    program_result run = run_wine_host("connect 20\nx\n", 20, "/nonexistent/brindle-no-device");
    const std::string start = "Command> Connecting at 19200...\r\n\a\aError: ";
    const std::string end = "\r\n\a\aError: could not open COM port COM20\r\nCommand> ";
    size_t at = run.output.find(start);
    ASSERT_NE(at, std::string::npos) << run.output;
    ASSERT_GT(run.output.size(), at + start.size() + end.size());
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end);
    std::string message = run.output.substr(at + start.size(), run.output.size() - end.size() - at - start.size());
    size_t colon = message.find("port COM20: ");
    ASSERT_NE(colon, std::string::npos) << message;
    std::string system_text = message.substr(colon + 12);
    EXPECT_FALSE(system_text.empty());
    EXPECT_EQ(system_text.find_first_of("\r\n"), std::string::npos) << message;
    EXPECT_EQ(run.status, 0);
}

TEST(WindowsDevice, DownloadOfTheGoldenFiles)
{
    REQUIRE_WINE();
    const std::string input =
        "configure " + DATA + "/config/station.cfg\nrules " + DATA + "/rules/golden.rul\nconnect 9\ndownload\nexit\n";
    twin_run run = run_both(input, 9, {});
    expect_same(run, "download");
    EXPECT_NE(run.windows.output.find("Downloading Configuration succeeded\r\nDownloading Rules succeeded\r\n"
                                      "Disconnected\r\n"),
              std::string::npos);
    // Version request, the command line, then the packets: the 904-byte
    // image and fifteen 28-byte rules at least.
    EXPECT_EQ(run.windows_received.substr(0, 19), VERSION_REQUEST + "download\n");
    EXPECT_GT(run.windows_received.size(), 19u + 904 + 15 * 28);
}

// An Intel HEX record with its checksum.
std::string hex_record(unsigned address, unsigned type, const std::vector<unsigned> &data)
{
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    std::string line = text;
    for (unsigned byte : data) {
        std::snprintf(text, sizeof text, "%02X", byte);
        line += text;
        sum += byte;
    }
    std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

// Progress lines carry elapsed seconds and the time to completion.
std::string without_times(const std::string &output)
{
    static const std::regex times("\r *[0-9]+s TTC +[0-9]+s ");
    return std::regex_replace(output, times, "\r#s TTC #s ");
}

TEST(WindowsDevice, FirmwareUpdate)
{
    REQUIRE_WINE();
    std::string hex;
    for (unsigned record = 0; record < 4; ++record)
        hex += hex_record(record * 16, 0, std::vector<unsigned>(16, 0x11 * record));
    hex += hex_record(0, 1, {});
    const std::string path = write_temp_file("windows-small.hex", hex);
    twin_run run = run_both("firmware 10 " + path + "\ny\n\nexit\n", 10, {"--fw-wait", "1000"});
    EXPECT_EQ(without_times(run.windows.output), crlf(without_times(run.native.output)));
    EXPECT_EQ(run.windows.status, run.native.status);
    EXPECT_EQ(run.windows_received, run.native_received);
    EXPECT_NE(run.windows.output.find("\a\aFirmware update succeeded!\r\n"), std::string::npos);
    // Every record line went to the loader as it stands in the file.
    for (size_t start = 0; start < hex.size();) {
        size_t end = hex.find('\n', start);
        EXPECT_NE(run.windows_received.find(hex.substr(start, end - start)), std::string::npos);
        start = end + 1;
    }
}

// The line's state as the open found it goes back at the close: the next
// program finds the speed (and the flow control) it left there, not the
// utility's 19200.
TEST(WindowsDevice, TheLineIsGivenBackAtTheSpeedItWasFound)
{
    REQUIRE_WINE();
    sim_device device;
    ASSERT_TRUE(device.started());
    const auto line_of = [&] {
        termios mode{};
        const int fd = open(device.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            tcgetattr(fd, &mode);
            close(fd);
        }
        return mode;
    };
    {
        termios found = line_of();
        cfsetspeed(&found, B9600);
        found.c_iflag |= IXON | IXOFF;
        const int fd = open(device.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &found), 0);
        close(fd);
    }
    const program_result run = run_wine_host("connect 11\ndisconnect\nexit\n", 11, device.slave_path());
    EXPECT_EQ(run.output, crlf(startup_text() + "Command> Connecting at 19200...\n\aConnected at 19200\n"
                                                "Command> Disconnected\nCommand> "));
    const termios left = line_of();
    EXPECT_EQ(cfgetospeed(&left), static_cast<speed_t>(B9600));
    EXPECT_EQ(left.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
}

} // namespace
