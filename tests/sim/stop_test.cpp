// The emulator stops at once on SIGINT or SIGTERM whatever it is doing:
// sending to a host that no longer takes its bytes, pacing them at a slow
// line's speed, waiting for a host or in its loader, and on a line of its
// own while the bytes before a change of speed are still on the wire.
#include "tests/support/line_peer.h"
#include "tests/support/sim_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(EmulatorStop, StopsAtOnceWhateverItIsDoing)
{
    struct row {
        const char *doing;
        std::vector<std::string> options;
        const char *host_sends; // null: no host comes
        uint32_t host_speed;
        bool own_line; // --device on a line the test holds
        int signal;
    };
    const row rows[] = {
        {"noise to a host that does not read", {"--noise", "100000"}, "version\n", 19200, false, SIGTERM},
        {"noise to a host that does not read", {"--noise", "100000"}, "version\n", 19200, false, SIGINT},
        {"noise paced at 1200", {"--line-speed", "--noise", "100000"}, "version\n", 1200, false, SIGINT},
        {"waiting for a host", {}, nullptr, 0, false, SIGTERM},
        {"its loader waiting for the reopen", {}, "reset\n", 19200, false, SIGINT},
        // 2000 bytes take three minutes at 110: the switch to 9600 waits for them.
        {"switching the speed of its own line",
         {"--speed", "110", "--noise", "2000"},
         "version\nhost 9600\n",
         0,
         true,
         SIGTERM},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.doing) + (r.signal == SIGINT ? ", SIGINT" : ", SIGTERM"));
        line_peer wire; // the line of a device on a line of its own; the host holds its other end
        std::vector<std::string> options = r.options;
        if (r.own_line)
            options.insert(options.begin(), {"--device", wire.path()});
        sim_device device(options);
        ASSERT_TRUE(device.started());
        std::unique_ptr<line_peer> host;
        if (r.host_sends != nullptr) {
            if (!r.own_line) {
                host = std::make_unique<line_peer>(device.slave_path(), r.host_speed);
                ASSERT_TRUE(host->ready());
            }
            ASSERT_TRUE((r.own_line ? wire : *host).send(r.host_sends));
        }
        // Well into it, and nothing read of what it sends.
        std::this_thread::sleep_for(1s);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(device.stop(r.signal), 0) << "killed after 10 s";
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
}

} // namespace
