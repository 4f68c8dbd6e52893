// The serial port layer in this process, against the device emulator and
// against paths that are not usable ports.
#include "common/baud_table.h"
#include "serial/port_platform.h"
#include "serial/serial_port.h"
#include "tests/support/device_runs.h"
#include "tests/serial/line_probe.h"
#include "tests/serial/port_on_device.h"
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

// Maps COM1 to the device for the in-process layer.
struct layer_on_device : ::testing::Test {
    void map(const sim_device &device) { com1.emplace(1, device.slave_path()); }
    void TearDown() override { com1.reset(); }
    std::optional<port_mapping> com1;
};

using SerialLayerOnDevice = port_on_device;

std::string text_of(const port_fault &fault)
{
    return fault.text.data();
}

TEST(SerialLayer, ArgumentChecks)
{
    port_fault fault;
    std::optional<serial_port> port;
    EXPECT_EQ(capture_output([&] { port = serial_port::open(nullptr, 19200, fault); }), "");
    EXPECT_FALSE(port.has_value());
    EXPECT_EQ(text_of(fault), "open_port: Error: port null argument\n");
    EXPECT_EQ(fault.code, -1);

    // The line's checks, before the device is touched.
    platform_port closed;
    uint32_t speed = 0;
    int32_t result = 0;
    result = set_up_line(closed, nullptr, 19200, fault, &speed);
    EXPECT_EQ(text_of(fault), "set_comm_prop: Error: port null argument\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(capture_output([&] { result = set_up_line(closed, "COM1", 0, fault, &speed); }),
              "get_baud: Error: invalid baud: 0\n");
    EXPECT_EQ(text_of(fault), "\a\aError: Invalid baud rate 0\n");
    EXPECT_EQ(result, -2);
    for (int32_t bad : {115201, -9600, 230400}) {
        EXPECT_EQ(capture_output([&] { result = set_up_line(closed, "COM1", bad, fault, &speed); }), "");
        EXPECT_EQ(text_of(fault), "\a\aError: Invalid baud rate " + std::to_string(bad) + "\n");
        EXPECT_EQ(result, -2);
    }
    EXPECT_EQ(speed, 0u);
}

TEST_F(SerialLayerOnDevice, WriteArgumentChecks)
{
    unsigned char byte = 0;
    int32_t result = 0;
    EXPECT_EQ(capture_output([&] { result = port->write(nullptr, 1, fault); }), "");
    EXPECT_EQ(text_of(fault), "write_port: Error: invalid param buf ptr\n");
    EXPECT_EQ(result, -2);
    result = port->write(&byte, 0, fault);
    EXPECT_EQ(text_of(fault), "write_port: Error: invalid param len: 0\n");
    EXPECT_EQ(result, -1);
    // A read's bad arguments are final, as a failed read is.
    result = port->read(&byte, 0, 10, fault);
    EXPECT_EQ(text_of(fault), "read_port: Error: invalid param size: 0\n");
    EXPECT_EQ(result, -25);
    EXPECT_TRUE(fault.final);
    port.reset();
    EXPECT_EQ(device.received(), "");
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
    port_fault fault;
    std::optional<serial_port> port;
    EXPECT_EQ(capture_output([&] { port = serial_port::open("COM7", 19200, fault); }), "");
    EXPECT_EQ(text_of(fault),
              "\a\aError: cannot open COM port COM7: No such file or directory "
              "(COM7 stands for /nonexistent/ttyQ, as BRINDLE_COM7 says, and that device is missing)\n");
    EXPECT_EQ(fault.code, -2);
    EXPECT_FALSE(port.has_value());
    EXPECT_EQ(capture_output([&] { port = serial_port::open("COM8", 19200, fault); }), "");
    EXPECT_EQ(text_of(fault),
              "\a\aError: could not get comm properties for port COM8: Inappropriate ioctl for device (" + plain_file +
                  " is not a serial device)\n");
    EXPECT_EQ(fault.code, -3);
    EXPECT_FALSE(port.has_value());
    // An invalid speed is refused before the line is touched, and the port
    // is closed again: the device opens at once after it.
    EXPECT_EQ(capture_output([&] { port = serial_port::open("COM8", 12345, fault); }), "");
    EXPECT_EQ(text_of(fault), "\a\aError: Invalid baud rate 12345\n");
    EXPECT_EQ(fault.code, -3);
    EXPECT_FALSE(port.has_value());
    platform_port probe;
    EXPECT_TRUE(probe.open(resolve_port_name("COM8")));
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
        // checked below is what the open set.
        ASSERT_TRUE(spoil_line(device.slave_path()));
        port_fault fault;
        std::optional<serial_port> port;
        EXPECT_EQ(capture_output([&] { port = serial_port::open("COM1", row.rate, fault); }), "");
        ASSERT_TRUE(port.has_value()) << row.rate << ": " << text_of(fault);
        EXPECT_EQ(port->speed(), row.rate);
        line_state line = probe_line(device.slave_path());
        ASSERT_TRUE(line.ok);
        EXPECT_EQ(line.output_speed, static_cast<uint32_t>(row.rate));
        EXPECT_EQ(line.input_speed, static_cast<uint32_t>(row.rate));
        EXPECT_TRUE(line.eight_bits && line.receiver_on && line.local && line.ignore_break) << row.rate;
        EXPECT_FALSE(line.parity || line.two_stop_bits || line.rtscts || line.xon_xoff || line.cr_translation ||
                     line.break_interrupt || line.output_processing || line.canonical || line.echo || line.signals)
            << row.rate;
    }
}

TEST_F(layer_on_device, ReadDropsNulBytesAndWaitsItsWholeTime)
{
    sim_device device({"--nul"});
    ASSERT_TRUE(device.started());
    map(device);
    port_fault fault;
    std::optional<serial_port> port = serial_port::open("COM1", 19200, fault);
    ASSERT_TRUE(port.has_value()) << text_of(fault);
    EXPECT_STREQ(port->name(), "COM1");
    EXPECT_EQ(port->device(), device.slave_path());

    // The device answers an empty line with its echo and prompt, every byte
    // behind a 0x00: nine bytes arrive, no NUL among them.
    ASSERT_EQ(port->write("\n", 1, fault), 1);
    std::string reply(9, '\x55');
    ASSERT_EQ(port->read(reply.data(), 9, 2000, fault), 9);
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
        port.reset();
        port = serial_port::open("COM1", c.speed, fault);
        ASSERT_TRUE(port.has_value()) << text_of(fault);
        std::string buffer(static_cast<size_t>(c.size), '\x55');
        auto start = steady_clock::now();
        EXPECT_EQ(port->read(buffer.data(), c.size, c.timeout, fault), 0);
        auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
        EXPECT_GE(took, c.at_least_ms) << c.speed;
        EXPECT_EQ(buffer, std::string(static_cast<size_t>(c.size), '\x55'));
    }
    port.reset();
    EXPECT_EQ(device.received(), "\n");
}

TEST_F(layer_on_device, OpenPortIsExclusiveUntilClosed)
{
    sim_device device;
    ASSERT_TRUE(device.started());
    map(device);
    port_fault fault;
    std::optional<serial_port> port = serial_port::open("COM1", 19200, fault);
    ASSERT_TRUE(port.has_value()) << text_of(fault);
    program_result other = run_brindlehost("connect 1\nexit\n", {device.env(1)});
    EXPECT_NE(other.output.find("\a\aError: cannot open COM port COM1: Device or resource busy"), std::string::npos)
        << other.output;
    // A second handle in this process is refused as well, by the lock.
    std::optional<serial_port> second = serial_port::open("COM1", 19200, fault);
    EXPECT_FALSE(second.has_value());
    EXPECT_EQ(fault.code, -2);
    // Reopening within this process works: close lets the line go.
    port->close();
    EXPECT_FALSE(port->is_open());
    port = serial_port::open("COM1", 9600, fault);
    ASSERT_TRUE(port.has_value()) << text_of(fault);
    port.reset();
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
    program_result run =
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
