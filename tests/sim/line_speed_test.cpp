// The emulator's line-speed mode: the device takes the host's bytes no
// faster than the line carries them and what it sends takes its own time
// on the wire; answers leave after the reply latency. Watched through the
// interpreter's echo of every byte as it arrives, and its answer to the
// empty line, the prompt.
#include "common/line_time.h"
#include "tests/support/line_peer.h"
#include "tests/support/sim_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

// Writes the text at once and times the arrival of the first and the
// last of the `expected` bytes that come back.
struct echo_times {
    steady_clock::duration first{};
    steady_clock::duration last{};
    size_t received = 0;
};

echo_times time_answer(line_peer &host, const std::string &text, size_t expected)
{
    echo_times times;
    const auto start = steady_clock::now();
    if (!host.send(text))
        return times;
    while (times.received < expected) {
        std::string more = host.read_some(3000);
        if (more.empty())
            break;
        if (times.received == 0)
            times.first = steady_clock::now() - start;
        times.received += more.size();
        times.last = steady_clock::now() - start;
    }
    return times;
}

} // namespace

TEST(EmulatorLineSpeed, TakesAndAnswersAtTheLinesPace)
{
    struct row {
        uint32_t speed;
        std::string text;
        size_t expected; // bytes back: the echo, and the prompt after an empty line
        const char *latency_ms;
        std::chrono::microseconds latency;
    };
    const row rows[] = {
        {19200, std::string(268, 'a'), 268, "0", 0us}, // a record line: 140 ms
        {4800, std::string(100, 'a'), 100, "0", 0us},  // 208 ms
        {19200, "\n", 9, "40.5", 40500us},             // echo at once, the prompt after 40.5 ms
    };
    for (const row &r : rows) {
        // The echo of the first byte leaves when that byte has arrived; the
        // last byte back when everything has arrived and, for an answer,
        // the latency has passed, each after its own time on the wire.
        const size_t answered = r.expected - r.text.size();
        const auto first = wire_time(2, r.speed);
        const auto last = answered > 0 ? wire_time(r.text.size() + answered, r.speed) + r.latency
                                       : wire_time(r.text.size() + 1, r.speed);
        // No run may come early; a busy machine only ever makes one late,
        // so the fastest of up to three runs is held to the upper bounds.
        steady_clock::duration fastest_first = steady_clock::duration::max();
        steady_clock::duration fastest_last = steady_clock::duration::max();
        const auto in_time = [&] {
            return fastest_last < last + 150ms && (r.latency == 0us || fastest_first < r.latency);
        };
        for (int run = 0; run < 3 && !in_time(); ++run) {
            sim_device device({"--line-speed", "--latency", r.latency_ms});
            ASSERT_TRUE(device.started());
            echo_times times;
            {
                line_peer host(device.slave_path(), r.speed); // opened raw, as a host would
                ASSERT_TRUE(host.ready());
                times = time_answer(host, r.text, r.expected);
            }
            EXPECT_EQ(times.received, r.expected);
            EXPECT_GE(times.first, first) << r.expected << " at " << r.speed;
            EXPECT_GE(times.last, last) << r.expected << " at " << r.speed;
            fastest_first = std::min(fastest_first, times.first);
            fastest_last = std::min(fastest_last, times.last);
        }
        EXPECT_LT(fastest_last, last + 150ms) << r.expected << " at " << r.speed;
        if (r.latency > 0us) {
            EXPECT_LT(fastest_first, r.latency) << "the echo does not wait for the latency";
        }
    }
}

TEST(EmulatorLineSpeed, WithoutItBytesMoveAtOnce)
{
    sim_device device;
    ASSERT_TRUE(device.started());
    echo_times times;
    {
        line_peer host(device.slave_path(), 4800);
        ASSERT_TRUE(host.ready());
        times = time_answer(host, std::string(100, 'a'), 100);
    }
    EXPECT_EQ(times.received, 100u);
    EXPECT_LT(times.last, wire_time(100, 4800)) << "208 ms on a paced line";
}
