// --silent plays a device that is switched off or on another port: not a
// byte leaves it, whichever part of it the host's bytes reach (the
// interpreter, the download receiver, the firmware loader after "reset"
// and the host's reopening of its port).
#include "tests/support/line_peer.h"
#include "tests/support/sim_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(EmulatorSilent, SendsNothingAnywhere)
{
    struct row {
        const char *part;
        std::vector<std::string> openings; // what the host sends on each opening of its port
    };
    const row rows[] = {
        {"the version request", {"\x03\nversion\n"}},
        {"the serial test", {"serialtest\nabc\x03"}},
        {"a download packet of a bad length", {std::string("download\n\x00\x01", 11)}},
        {"the firmware loader", {"reset\n", "\x16"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.part);
        sim_device device({"--silent"});
        ASSERT_TRUE(device.started());
        std::string heard;
        for (const std::string &bytes : r.openings) {
            line_peer host(device.slave_path(), 19200);
            ASSERT_TRUE(host.ready());
            ASSERT_TRUE(host.send(bytes));
            // The loader's prompt would come 100 ms after the reopen.
            heard += host.read_until_quiet(1500, 500);
        }
        EXPECT_EQ(heard, "");
        std::string sent;
        for (const std::string &bytes : r.openings)
            sent += bytes;
        EXPECT_EQ(device.received(), sent) << "it still takes everything in";
    }
}

} // namespace
