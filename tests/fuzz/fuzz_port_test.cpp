// The fuzz targets' serial port: the device script is played as
// device_script.h says, through the serial layer's own calls.
#include "fuzz/device_script.h"
#include "serial/serial_port.h"
#include "tests/support/console_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// A device script: the number of the failing write, then the chunks.
std::string script(uint8_t failing_write, const std::vector<std::string> &chunks)
{
    std::string bytes(1, static_cast<char>(failing_write));
    for (const std::string &chunk : chunks)
        bytes += static_cast<char>(chunk.size()) + chunk;
    return bytes;
}

class FuzzPort : public ::testing::Test {
  protected:
    void TearDown() override { port.reset(); }

    // Starts the script and opens the port.
    void play(const std::string &text)
    {
        script_ = text;
        device_script_start(reinterpret_cast<const uint8_t *>(script_.data()), script_.size());
        open();
    }

    void open()
    {
        port = serial_port::open("COM1", 19200, fault);
        ASSERT_TRUE(port.has_value()) << fault.text.data();
    }

    std::string read(int32_t size)
    {
        std::array<char, 64> buffer{};
        const int32_t n = port->read(buffer.data(), size, 100, fault);
        return n < 0 ? std::string("(failed)") : std::string(buffer.data(), static_cast<size_t>(n));
    }

    int32_t write(const char *text)
    {
        return port->write(text, static_cast<int32_t>(std::strlen(text)), fault);
    }

    std::optional<serial_port> port;
    port_fault fault;

  private:
    console_capture console_; // nothing of the port should show, but if it did, not here
    std::string script_;
};

TEST_F(FuzzPort, ReadsTakeChunksAndLeaveTheRestForTheNextRead)
{
    play(script(0, {"hello", "", "abc"}));
    EXPECT_EQ(read(3), "hel");
    EXPECT_EQ(read(10), "lo"); // the rest of the chunk, then a time-out
    EXPECT_EQ(read(10), "");   // the empty chunk
    EXPECT_EQ(read(2), "ab");
    EXPECT_EQ(read(2), "c");
    EXPECT_EQ(read(2), ""); // the script has ended
    EXPECT_EQ(read(2), "");
}

TEST_F(FuzzPort, NulBytesAreDroppedAndNotCounted)
{
    play(script(0, {std::string("\0a\0\0bc", 6)}));
    EXPECT_EQ(read(2), "ab");
    EXPECT_EQ(read(5), "c");
}

TEST_F(FuzzPort, PurgeAndReopenDiscardTheChunkBegun)
{
    play(script(0, {"abcd", "ef", "gh"}));
    EXPECT_EQ(read(1), "a");
    port->purge();
    EXPECT_EQ(read(1), "e");
    port.reset();
    open();
    EXPECT_EQ(read(4), "gh");
}

TEST_F(FuzzPort, TheWriteThatTheFirstByteNamesFails)
{
    play(script(2, {}));
    EXPECT_EQ(write("one"), 3);
    EXPECT_LT(write("two"), 0);
    EXPECT_EQ(write("six"), 3);

    std::vector<std::string> writes;
    std::vector<bool> failed;
    for (const port_event &event : port_events())
        if (event.what == port_event::kind::write) {
            writes.emplace_back(event.bytes.begin(), event.bytes.end());
            failed.push_back(event.failed);
        }
    EXPECT_EQ(writes, (std::vector<std::string>{"one", "two", "six"}));
    EXPECT_EQ(failed, (std::vector<bool>{false, true, false}));
}

TEST_F(FuzzPort, WithoutADeviceNoPortOpens)
{
    device_absent();
    port = serial_port::open("COM1", 19200, fault);
    EXPECT_FALSE(port.has_value());
    EXPECT_EQ(fault.code, OPEN_FAILED);
    EXPECT_EQ(std::string(fault.text.data()), "\a\aError: cannot open COM port COM1: No such file or directory\n");
}

} // namespace
