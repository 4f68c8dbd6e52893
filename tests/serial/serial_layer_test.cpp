// The serial port layer in this process, against the device emulator and
// against paths that are not usable ports.
#include "common/baud_table.h"
#include "serial/port_platform.h"
#include "serial/serial_port.h"
#include "tests/serial/device_session.h"
#include "tests/serial/line_probe.h"
#include "tests/support/console_capture.h"
#include "tests/support/environment.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Maps COM1 to the device for the in-process layer; closes the port after.
struct layer_on_device : ::testing::Test {
    void map(const sim_device &device) { com1.emplace(1, device.slave_path()); }
    void TearDown() override
    {
        close_port();
        com1.reset();
    }
    std::optional<port_mapping> com1;
};

TEST(SerialLayer, ArgumentChecks)
{
    unsigned char byte = 0;
    int32_t result = 0;
    EXPECT_EQ(capture_output([&] { result = open_port(nullptr, 19200); }), "open_port: Error: port null argument\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(capture_output([&] { result = set_comm_prop(nullptr, 19200); }),
              "set_comm_prop: Error: port null argument\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(capture_output([&] { result = set_comm_prop("COM1", 0); }),
              "get_baud: Error: invalid baud: 0\n\a\aError: Invalid baud rate 0\n");
    EXPECT_EQ(result, -2);
    for (int32_t speed : {115201, -9600, 230400}) {
        EXPECT_EQ(capture_output([&] { result = set_comm_prop("COM1", speed); }),
                  "\a\aError: Invalid baud rate " + std::to_string(speed) + "\n");
        EXPECT_EQ(result, -2);
    }
    EXPECT_EQ(capture_output([&] { result = write_port(nullptr, &byte, 1); }),
              "write_port: Error: invalid param file port\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(capture_output([&] { result = write_port("COM1", nullptr, 1); }),
              "write_port: Error: invalid param buf ptr\n");
    EXPECT_EQ(result, -2);
    EXPECT_EQ(capture_output([&] { result = write_port("COM1", &byte, 0); }),
              "write_port: Error: invalid param len: 0\n");
    EXPECT_EQ(result, -1);
}

TEST(SerialLayer, DropNulBytes)
{
    struct nul_case {
        std::string in;
        std::string out;
    };
    const std::vector<nul_case> table = {
        {"", ""},       {std::string("\0", 1), ""},     {std::string("a\0b\0\0c", 6), "abc"},
        {"abc", "abc"}, {std::string("\0\0x", 3), "x"},
    };
    for (const nul_case &c : table) {
        std::string buffer = c.in;
        int32_t kept =
            drop_nul_bytes(reinterpret_cast<unsigned char *>(buffer.data()), static_cast<int32_t>(buffer.size()));
        EXPECT_EQ(buffer.substr(0, static_cast<size_t>(kept)), c.out);
    }
}

TEST(SerialLayer, StandingTimeOutsCoverTheWireTimeOfAWrite)
{
    struct speed_case {
        uint32_t speed;
        uint32_t read_ms_per_byte;
        uint32_t write_ms_per_byte;
    };
    const std::vector<speed_case> table = {
        {110, 90, 181}, {4800, 2, 4}, {9600, 1, 2}, {19200, 0, 1}, {38400, 0, 1}, {57600, 0, 1}, {115200, 0, 1},
    };
    for (const speed_case &c : table) {
        port_timeouts t = standing_port_timeouts(c.speed);
        EXPECT_EQ(t.read_interval, 0u) << c.speed;
        EXPECT_EQ(t.read_multiplier, c.read_ms_per_byte) << c.speed;
        EXPECT_EQ(t.read_constant, 1u) << c.speed;
        EXPECT_EQ(t.write_multiplier, c.write_ms_per_byte) << c.speed;
        EXPECT_EQ(t.write_constant, 10u) << c.speed;
        // A full 64-byte packet (10 bits a byte) must fit its write time.
        EXPECT_GE(write_total_ms(t, 64) * c.speed, 64u * 10u * 1000u) << c.speed;
    }
}

TEST(SerialLayer, PathsThatAreNotPortsLeaveItClosed)
{
    std::string plain_file = write_temp_file("layer-not-a-tty", "x");
    port_mapping com7(7, "/nonexistent/ttyQ");
    port_mapping com8(8, plain_file);
    int32_t result = 0;
    EXPECT_EQ(capture_output([&] { result = open_port("COM7", 19200); }),
              "\a\aError: cannot open COM port COM7: No such file or directory "
              "(COM7 stands for /nonexistent/ttyQ, as BRINDLE_COM7 says, and that device is missing)\n");
    EXPECT_EQ(result, -2);
    EXPECT_FALSE(port_is_open());
    EXPECT_EQ(capture_output([&] { result = open_port("COM8", 19200); }),
              "\a\aError: could not get comm properties for port COM8: Inappropriate ioctl for device (" + plain_file +
                  " is not a serial device)\n");
    EXPECT_EQ(result, -3);
    EXPECT_FALSE(port_is_open());
    // An invalid speed is refused before the line is touched, and the port
    // is closed again.
    EXPECT_EQ(capture_output([&] { result = open_port("COM8", 12345); }), "\a\aError: Invalid baud rate 12345\n");
    EXPECT_EQ(result, -3);
    EXPECT_FALSE(port_is_open());
}

TEST_F(layer_on_device, EverySpeedOfTheTableSetsTheLine)
{
    sim_device device;
    ASSERT_TRUE(device.started());
    map(device);
    for (const baud_entry &row : baud_table) {
        if (row.rate == 0)
            break;
        // The emulator keeps its line raw: spoil it first, so that what is
        // checked below is what open_port set.
        ASSERT_TRUE(spoil_line(device.slave_path()));
        int32_t result = -99;
        EXPECT_EQ(capture_output([&] { result = open_port("COM1", row.rate); }), "");
        ASSERT_EQ(result, 0) << row.rate;
        line_state line = probe_line(device.slave_path());
        ASSERT_TRUE(line.ok);
        EXPECT_EQ(line.output_speed, static_cast<uint32_t>(row.rate));
        EXPECT_EQ(line.input_speed, static_cast<uint32_t>(row.rate));
        EXPECT_TRUE(line.eight_bits && line.receiver_on && line.local && line.ignore_break) << row.rate;
        EXPECT_FALSE(line.parity || line.two_stop_bits || line.rtscts || line.xon_xoff || line.cr_translation ||
                     line.break_interrupt || line.output_processing || line.canonical || line.echo || line.signals)
            << row.rate;
        close_port();
    }
}

TEST_F(layer_on_device, ReadDropsNulBytesAndWaitsItsWholeTime)
{
    sim_device device({"--nul"});
    ASSERT_TRUE(device.started());
    map(device);
    ASSERT_EQ(open_port("COM1", 19200), 0);

    // The device answers an empty line with its echo and prompt, every byte
    // behind a 0x00: nine bytes arrive, no NUL among them.
    ASSERT_EQ(write_port("COM1", "\n", 1), 1);
    std::string reply(9, '\x55');
    ASSERT_EQ(read_port("COM1", reply.data(), 9, 2000), 9);
    EXPECT_EQ(reply, "\nBrindl> ");

    // A quiet line: nothing, the buffer untouched, and not before the
    // read's time-out (size x 10000/speed + time-out + 10 ms) has passed.
    struct quiet_case {
        int32_t speed;
        int32_t size;
        int32_t timeout;
        long at_least_ms;
    };
    for (const quiet_case &c : {quiet_case{4800, 200, 100, 200 * 2 + 110}, quiet_case{57600, 200, 100, 110}}) {
        close_port();
        ASSERT_EQ(open_port("COM1", c.speed), 0);
        std::string buffer(static_cast<size_t>(c.size), '\x55');
        auto start = steady_clock::now();
        EXPECT_EQ(read_port("COM1", buffer.data(), c.size, c.timeout), 0);
        auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
        EXPECT_GE(took, c.at_least_ms) << c.speed;
        EXPECT_EQ(buffer, std::string(static_cast<size_t>(c.size), '\x55'));
    }
    close_port();
    EXPECT_EQ(device.received(), "\n");
}

TEST_F(layer_on_device, OpenPortIsExclusiveUntilClosed)
{
    sim_device device;
    ASSERT_TRUE(device.started());
    map(device);
    ASSERT_EQ(open_port("COM1", 19200), 0);
    session_result other = run_brindlehost("connect 1\nexit\n", {device.env(1)});
    EXPECT_NE(other.output.find("\a\aError: cannot open COM port COM1: Device or resource busy"), std::string::npos)
        << other.output;
    // Reopening within this process works: close lets the line go.
    close_port();
    ASSERT_EQ(open_port("COM1", 9600), 0);
    close_port();
    other = run_brindlehost("connect 1\nexit\n", {device.env(1)});
    EXPECT_EQ(other.output, transcript("Command> Connecting at 19200...\n\aConnected at 19200\nCommand> "));
}

TEST(SerialLayer, FailedReadEndsTheProgram)
{
    // The device leaves the line while the utility waits for the version
    // reply: the read fails, the message goes to standard error, and after
    // its pause the program aborts.
    sim_device device({"--vanish"});
    ASSERT_TRUE(device.started());
    std::string errors = write_temp_file("fatal-read-stderr", "");
    session_result run =
        run_program("/bin/sh", {"-c", std::string("ulimit -c 0; exec \"$0\" 2>\"$1\""), BRINDLEHOST_PATH, errors},
                    "connect 1\nexit\n", {device.env(1)});
    EXPECT_EQ(run.output, transcript("Command> Connecting at 19200...\n"));
    EXPECT_EQ(run.status, -1); // killed by the abort, not an orderly exit
    EXPECT_EQ(read_file(errors), "\a\aError: could not read on COM port COM1: Input/output error (" +
                                     device.slave_path() +
                                     ": the device has gone or hung up)\n"
                                     "Return code 26, system error code 5\n");
}

} // namespace
