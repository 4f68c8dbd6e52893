// The firmware loader's late answer (--fw-late): it leaves late while the
// loader reads on, and a record sent in between is received and answered
// after it. Played on a wire, where the loader comes up by itself after
// "reset" and a test can speak its dialogue byte by byte.
#include "tests/support/line_peer.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_relay.h"
#include "tests/support/sim_runner.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

// Bytes until `last` has come, each within the time-out; what came when
// it did not.
std::string read_through(line_peer &line, char last, int timeout_ms)
{
    std::string got;
    for (int byte = 0; (byte = line.read_byte(timeout_ms)) >= 0;) {
        got += static_cast<char>(byte);
        if (byte == static_cast<unsigned char>(last))
            break;
    }
    return got;
}

} // namespace

TEST(EmulatorLoader, LateAnswerLeavesWhileTheLoaderReadsOn)
{
    temp_folder dir;
    pty_relay relay;
    ASSERT_TRUE(relay.ready());
    // Record 1 answered 400 ms late; record 2 refused, on time.
    sim_device device({"--device", relay.device_path(), "--boot-delay", "100", "--fw-late", "1:400", "--fw-reply",
                       "2:0x15", "--fw-log", dir.file("log.txt")});
    ASSERT_TRUE(device.started());
    line_peer host(relay.host_path(), 19200);
    ASSERT_TRUE(host.ready());

    ASSERT_TRUE(host.send("reset\n"));
    EXPECT_EQ(read_through(host, '\n', 3000), "reset\n");
    EXPECT_EQ(read_through(host, '\x05', 3000).back(), '\x05');
    ASSERT_TRUE(host.send("\x16"));
    EXPECT_EQ(read_through(host, '\x06', 2000).back(), '\x06');
    ASSERT_TRUE(host.send("BrNdBx1.0"));
    EXPECT_EQ(read_through(host, '\x06', 2000).back(), '\x06');

    const std::string record = ":0400000001020304F2\r";
    const auto sent = steady_clock::now();
    ASSERT_TRUE(host.send(record));
    EXPECT_EQ(host.read_byte(150), -1) << "the answer is late";
    // Sent again while the answer is still held: the loader, which took
    // the record, takes this as its next one and refuses it, after the
    // late acknowledgement.
    ASSERT_TRUE(host.send(record));
    EXPECT_EQ(host.read_byte(2000), 0x06);
    EXPECT_GE(steady_clock::now() - sent, 400ms);
    EXPECT_EQ(host.read_byte(1000), 0x15);
    EXPECT_EQ(host.read_byte(300), -1);

    EXPECT_EQ(device.received(), "reset\n\x16" "BrNdBx1.0" + record + record);
    EXPECT_EQ(read_file(dir.file("log.txt")), "record 1 send 1 0x06 :0400000001020304F2\n"
                                              "record 2 send 1 0x15 :0400000001020304F2\n");
}
