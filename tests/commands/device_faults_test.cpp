// Devices that misbehave without end: one that never stops sending (a GPS
// or a modem on the wrong port) and one that goes away in the middle of a
// transfer. The utility must end each dialogue with its own messages, and
// the fatal path must leave no core file behind.
#include "device/device_reply.h"
#include "tests/support/device_runs.h"
#include "tests/support/firmware_files.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <future>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The names in a folder that a core dump would have.
std::vector<std::string> core_files(const std::string &folder)
{
    std::vector<std::string> found;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir))
            if (std::string(entry->d_name).rfind("core", 0) == 0)
                found.push_back(entry->d_name);
        closedir(dir);
    }
    return found;
}

} // namespace

TEST(DeviceFaults, AFloodingDeviceEndsTheDrainAtItsBound)
{
    const std::string firmware_file = make_tool_hex_files(64)[0].path;
    struct row {
        const char *what;
        std::string input;
        std::string message;
        milliseconds most; // the drain's bound, the dialogue's time-outs, room for a busy machine
    };
    const std::vector<row> rows = {
        {"connect", "connect 1\n",
         "\n\a\aError: did not receive the Brindlebox prompt!\nExpected: Brindlebox\nGot: length 200 (0xc8):\n",
         milliseconds(device_timing{}.drain_limit_ms + 2000 + 4000)},
        {"firmware", "firmware 1 " + firmware_file + "\ny\n\n",
         "\n\a\aError: did not receive the Brindlebox Firmware prompt!\n\nRead #1 got 1 char\nRead #2 got 19 chars:\n",
         milliseconds(device_timing{}.drain_limit_ms + 400 + 4000)},
    };
    std::vector<device_case> cases;
    for (const row &r : rows)
        cases.push_back({{"--flood"}, r.input});
    const auto start = steady_clock::now();
    std::vector<device_run> runs = run_with_devices(cases);
    const auto elapsed = steady_clock::now() - start;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(contains(runs[i].host.output, rows[i].message)) << rows[i].what << "\n" << runs[i].host.output;
        EXPECT_EQ(runs[i].host.status, 1) << rows[i].what;
        EXPECT_LT(elapsed, rows[i].most) << rows[i].what;
    }
    EXPECT_GE(elapsed, milliseconds(device_timing{}.drain_limit_ms)) << "the drain went on as long as the device talked";
}

TEST(DeviceFaults, AVanishedDeviceEndsOnTheFatalPathWithoutACoreFile)
{
    const std::string firmware_file = make_tool_hex_files(256)[0].path;
    const std::string folder = test_folder();
    struct row {
        const char *what;
        std::vector<std::string> options;
        std::string input;
        std::string reached; // the last thing printed before the device went
    };
    const std::vector<row> rows = {
        {"download", {"--dl-vanish", "3"}, "connect 1\ndownload\ny\ny\n", "(yes|no) [no]: "},
        {"firmware", {"--fw-vanish", "2"}, "firmware 1 " + firmware_file + "\ny\n\n", "s TTC "},
    };
    // Both wait out the fatal path's pause at once: the program's own, the
    // one run of it that proves its length.
    struct timed_run {
        program_result run;
        steady_clock::duration took{};
    };
    std::vector<std::future<timed_run>> running;
    for (const row &r : rows)
        running.push_back(std::async(std::launch::async, [&folder, r] {
            sim_device device(r.options);
            if (!device.started())
                return timed_run{};
            // Core files allowed, in the working folder, as far as the
            // system goes: only the program itself can keep one from
            // being written.
            const auto start = steady_clock::now();
            program_result run = run_program(
                "/bin/sh",
                {"-c", "ulimit -c unlimited 2>/dev/null; cd \"$0\" && exec \"$1\"", folder, BRINDLEHOST_PATH}, r.input,
                {device.env(1)});
            return timed_run{run, steady_clock::now() - start};
        }));
    for (size_t i = 0; i < rows.size(); ++i) {
        const timed_run timed = running[i].get();
        const program_result &run = timed.run;
        EXPECT_GE(timed.took, milliseconds(device_timing{}.fatal_pause_ms)) << rows[i].what << ": the pause";
        EXPECT_EQ(run.status, -1) << rows[i].what << ": ended by the abort";
        EXPECT_TRUE(contains(run.output, rows[i].reached)) << rows[i].what << "\n" << run.output;
        EXPECT_FALSE(contains(run.output, "Disconnected")) << rows[i].what << ": nothing after the fatal read";
    }
    EXPECT_EQ(core_files(folder), std::vector<std::string>{});
}
