// The port held as an object: what its open leaves behind, who closes it,
// and what a final fault does to the calls after it.
#include "serial/serial_port.h"

#include "tests/support/device_runs.h"
#include "tests/serial/port_on_device.h"
#include "tests/support/console_capture.h"
#include "tests/support/device_lock.h"
#include "tests/support/environment.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <optional>
#include <string>

namespace {

// Counts calls to count_call; the final-fault test sets it to zero before it registers the
// watcher, so its checks see only that test's reports.
int reported_calls = 0;
void count_call(const port_io_report &)
{
    ++reported_calls;
}

// Reads the fault's text buffer as a NUL-terminated C string, so the result ends at the first NUL
// in the buffer.
std::string text_of(const port_fault &fault)
{
    return fault.text.data();
}

// How many descriptors this process holds.
size_t open_descriptors()
{
    // Counts the entries in /proc/self/fd, which is Linux-only. The directory iterator holds a
    // descriptor of its own while it runs, but every call counts it, so a before-and-after
    // comparison cancels it out.
    size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

using SerialPortOnDevice = port_on_device;

// Every row must fail to give a port and must leave a non-final fault with an exact code and text.
// Across all rows no descriptor may stay open.
TEST(SerialPort, FailedOpenFillsTheFaultAndLeavesNothingOpen)
{
    // A regular file opens without error, but the serial setup on it fails with "Inappropriate
    // ioctl for device". Here open itself succeeds, so this is the row that shows a descriptor is
    // closed after a later step fails.
    const std::string plain_file = write_temp_file("port-not-a-tty", "x");
    // While this object lives, the first row's expected text shows COM7 resolving, through
    // BRINDLE_COM7, to this missing path.
    port_mapping com7(7, "/nonexistent/ttyQ");
    struct open_case {
        const char *name;
        int32_t speed;
        int32_t code;
        std::string text;
    };
    // The null-name row is the only one whose text has no two leading bell characters and that
    // names the function. The 12345 row fails on the speed, and its text carries no ioctl error.
    const std::vector<open_case> table = {
        {"COM7", 19200, OPEN_FAILED,
         "\a\aError: cannot open COM port COM7: No such file or directory "
         "(COM7 stands for /nonexistent/ttyQ, as BRINDLE_COM7 says, and that device is missing)\n"},
        {plain_file.c_str(), 19200, OPEN_SETUP_FAILED,
         "\a\aError: could not get comm properties for port " + plain_file + ": Inappropriate ioctl for device (" +
             plain_file + " is not a serial device)\n"},
        {plain_file.c_str(), 12345, OPEN_SETUP_FAILED, "\a\aError: Invalid baud rate 12345\n"},
        {nullptr, 19200, OPEN_NO_NAME, "open_port: Error: port null argument\n"},
    };
    // Taken once before the loop, so a descriptor leaked by any row shows up in the comparison
    // after the loop.
    const size_t before = open_descriptors();
    for (const open_case &c : table) {
        port_fault fault;
        std::optional<serial_port> port;
        // The layer prints nothing itself (get_baud's own line aside).
        const std::string printed = capture_output([&] { port = serial_port::open(c.name, c.speed, fault); });
        EXPECT_FALSE(port.has_value());
        EXPECT_EQ(fault.code, c.code);
        EXPECT_FALSE(fault.final);
        EXPECT_EQ(text_of(fault), c.text);
        // The error must come back only in the fault. If the layer printed it too, the caller
        // would show it twice.
        EXPECT_EQ(printed.find("Error: cannot open"), std::string::npos) << printed;
        // Runs for every row against the plain file, including rows that never opened it.
        EXPECT_TRUE(device_lock_free(plain_file)) << text_of(fault);
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(SerialPortOnDevice, MovingHandsOverTheOnlyClose)
{
    // The fixture opens the port on the device's slave path at 19200 and supplies the port, device
    // and fault used below.
    EXPECT_STREQ(port->name(), device.slave_path().c_str());
    EXPECT_EQ(port->speed(), 19200);

    std::optional<serial_port> second(std::move(*port));
    port.reset(); // the moved-from object must not close what it gave away
    ASSERT_TRUE(second->is_open());
    // The write and read go through the moved-to object. If the moved-from object's destruction
    // had closed the shared descriptor, they would fail.
    EXPECT_EQ(second->write("\n", 1, fault), 1) << text_of(fault);
    std::string reply(9, '\0');
    // A 9-byte read with a 2000 timeout collects the device's echo and prompt in answer to the
    // newline.
    EXPECT_EQ(second->read(reply.data(), 9, 2000, fault), 9) << text_of(fault);
    EXPECT_EQ(reply, "\nBrindl> ");

    // Dropping the owner lets the device go: it opens again.
    second.reset();
    // A free lock after second.reset() shows that the destructor of the last owner released it.
    // The open that follows confirms it.
    EXPECT_TRUE(device_lock_free(device.slave_path()));
    std::optional<serial_port> again = serial_port::open(device.slave_path().c_str(), 19200, fault);
    EXPECT_TRUE(again.has_value()) << text_of(fault);
}

TEST_F(SerialPortOnDevice, AFinalFaultRefusesFurtherIoWithoutASystemCall)
{
    reported_calls = 0;
    port->watch(count_call);
    device.stop(); // the line hangs up

    unsigned char byte = 0;
    EXPECT_LT(port->read(&byte, 1, 500, fault), 0);
    EXPECT_TRUE(fault.final);
    EXPECT_EQ(fault.code, READ_FAULT);
    // 5 is EIO on Linux, which matches the "Input/output error" in the text.
    EXPECT_EQ(fault.system_error, 5);
    EXPECT_EQ(text_of(fault), "\a\aError: could not read on COM port " + device.slave_path() +
                                  ": Input/output error (" + device.slave_path() +
                                  ": the device has gone or hung up)\n");
    EXPECT_TRUE(port->failed());
    // The watcher is called once, when the fault first becomes final.
    EXPECT_EQ(reported_calls, 1);

    // Every call after it fails at once with the same fault.
    port_fault later;
    // The write is refused with the stored read fault, word for word, so its text still speaks of
    // reading.
    EXPECT_LT(port->write("x", 1, later), 0);
    EXPECT_EQ(text_of(later), text_of(fault));
    EXPECT_TRUE(later.final);
    // Cleared so that the read below must fill every checked field itself, not pass on the write's
    // values.
    later = port_fault{};
    EXPECT_LT(port->read(&byte, 1, 500, later), 0);
    EXPECT_EQ(later.code, READ_FAULT);
    EXPECT_TRUE(later.final);
    // Neither purge nor the refused calls report again, so the count stays at one.
    port->purge();
    EXPECT_EQ(reported_calls, 1);
    EXPECT_EQ(text_of(port->final_fault()), text_of(fault));
}

} // namespace
