// A real line's pace: the firmware update holds against the emulator in
// line-speed mode, where the device takes and answers bytes no faster than
// the line carries them.
#include "tests/support/device_runs.h"
#include "tests/support/firmware_files.h"
#include "tests/support/console_capture.h"
#include "tests/support/environment.h"
#include "tests/support/line_peer.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

const std::string SUCCEEDED = "\a\aFirmware update succeeded!";

size_t count_of(const std::string &text, const std::string &what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The one file made with 128-byte records.
tool_hex_file long_record_file(size_t size)
{
    for (const tool_hex_file &file : make_tool_hex_files(size))
        if (file.label == "srec_cat 128 LF")
            return file;
    ADD_FAILURE() << "no file with 128-byte records";
    return {};
}

} // namespace

// A record line of 128 data bytes is 268 bytes, 140 ms on the wire at
// 19200, longer than the 110 ms reply window: the window must open when
// the line has carried the bytes, also with a device that takes a while
// to answer.
TEST(LineSpeed, LongRecordsAt19200NeedNoResend)
{
    const tool_hex_file file = long_record_file(512);
    const std::vector<std::string> records = hex_records(file.path);
    ASSERT_EQ(records.size(), 6u) << "an address record, four data records, the end";
    const std::string input = "firmware 1 " + file.path + "\ny\n\nexit\n";
    struct row {
        const char *latency;
        std::string log;
    };
    std::vector<row> rows = {{"0", write_temp_file("paced0.log", "")}, {"60", write_temp_file("paced60.log", "")}};
    std::vector<device_case> cases;
    for (const row &r : rows)
        cases.push_back({{"--line-speed", "--latency", r.latency, "--fw-log", r.log}, input});
    std::vector<device_run> runs = run_with_devices(cases);
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string &output = runs[i].host.output;
        EXPECT_EQ(count_of(output, SUCCEEDED), 1u) << "latency " << rows[i].latency << "\n" << output;
        EXPECT_EQ(count_of(output, "resending"), 0u) << "latency " << rows[i].latency;
        EXPECT_EQ(count_of(output, "timed out"), 0u) << "latency " << rows[i].latency;
        const std::string log = read_file(rows[i].log);
        EXPECT_EQ(count_of(log, " send 1 0x06 "), records.size()) << log;
        EXPECT_EQ(count_of(log, " send 2 "), 0u) << log;
    }
}

// After the end-of-file record the device leaves its loader at once, as a
// device starting its new firmware does: a second update right away finds
// its command interpreter, and so does anyone who opens the line next.
TEST(LineSpeed, BackToBackUpdatesBothSucceed)
{
    const tool_hex_file file = long_record_file(256);
    const std::string once = "firmware 1 " + file.path + "\ny\n\n";
    auto update_twice = [&once](bool paced) {
        SCOPED_TRACE(paced ? "at the line's pace" : "at once");
        std::vector<std::string> options;
        if (paced)
            options.push_back("--line-speed");
        sim_device device(options);
        ASSERT_TRUE(device.started());
        program_result run = run_brindlehost(once + once + "exit\n", {device.env(1)});
        EXPECT_EQ(count_of(run.output, SUCCEEDED), 2u) << run.output;
        EXPECT_EQ(run.status, 0);

        // Opened without the utility's discard of input, which the loader
        // would take for the host starting afresh: the interpreter answers.
        line_peer host(device.slave_path());
        ASSERT_TRUE(host.ready());
        const std::string request = "version\n";
        ASSERT_TRUE(host.send(request));
        std::string reply;
        while (reply.find("Brindl> ", request.size()) == std::string::npos) {
            std::string more = host.read_some(1000);
            if (more.empty())
                break;
            reply += more;
        }
        EXPECT_NE(reply.find("Brindlebox APRS Digipeater Version 2.83"), std::string::npos) << reply;
    };
    // The two devices are independent: their waits overlap.
    auto paced = std::async(std::launch::async, update_twice, true);
    update_twice(false);
    paced.get();
}
