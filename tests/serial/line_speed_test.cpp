// A real line's pace: a write lasts its bytes' time on the wire, also
// against the emulator's line in line-speed mode.
#include "common/line_time.h"
#include "serial/serial_port.h"
#include "tests/support/environment.h"
#include "tests/support/sim_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

} // namespace

TEST(LineSpeed, AWriteLastsItsBytesTimeOnTheWire)
{
    // For each row, a new port is opened on the emulator's slave terminal under the name COM1. The
    // time around the write alone must be at least wire_time for those bytes, and less than that
    // plus 300 ms.
    sim_device device;
    ASSERT_TRUE(device.started());
    port_mapping com1(1, device.slave_path());
    struct row {
        int32_t speed;
        int32_t count;
    };
    for (const row r : {row{4800, 100}, row{19200, 268}, row{57600, 64}}) {
        port_fault fault{};
        std::optional<serial_port> port = serial_port::open("COM1", r.speed, fault);
        ASSERT_TRUE(port.has_value()) << fault.text.data();
        const std::string bytes(static_cast<size_t>(r.count), 'x');
        const auto start = steady_clock::now();
        // A write that returned before its bytes had time to leave would fail the lower bound, and
        // one held far too long would fail the upper bound.
        EXPECT_EQ(port->write(bytes.data(), r.count, fault), r.count);
        const auto elapsed = steady_clock::now() - start;
        const auto wire = wire_time(static_cast<uint64_t>(r.count), static_cast<uint32_t>(r.speed));
        EXPECT_GE(elapsed, wire) << r.count << " bytes at " << r.speed;
        EXPECT_LT(elapsed, wire + 300ms) << r.count << " bytes at " << r.speed;
    }
}
