// The firmware update's record transfer in this process, against a loader
// the test plays byte for byte on a pseudo-terminal: which reply taken up
// after a record's time-out takes the record, and which is dropped.
#include "device/firmware.h"

#include "common/file_stamp.h"
#include "hexfile/inhexverify.h"
#include "serial/serial_port.h"
#include "tests/support/console_capture.h"
#include "tests/support/environment.h"
#include "tests/support/line_peer.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const std::vector<std::string> records = {
    ":0400000001020304F2",
    ":0400040005060708DE",
    ":04000800090A0B0CCA",
    ":00000001FF",
};

// Reply windows three times the program's, so that a reply meant to miss
// its window and land in the take-up does so on a busy machine too.
constexpr int32_t REPLY_MS = 300;
constexpr int LATE_MS = 450; // past the reply window, within the take-up's first read

device_timing wide_timing()
{
    device_timing timing;
    timing.firmware_record_reply_ms = REPLY_MS;
    timing.firmware_late_reply_take_up_ms = 1000;
    return timing;
}

// Bytes the loader sends `after_ms` after the previous step (the first:
// after the record line came).
struct answer_step {
    int after_ms;
    std::string bytes;
};
// Every record send of the transfer (numbered from 1, resends included)
// gets its planned steps; one without a plan an acknowledgement at once.
using answer_plan = std::map<int, std::vector<answer_step>>;
const std::vector<answer_step> at_once = {{0, "\x06"}};

// The loader: greets the host once its port is open again, then answers
// each record line as planned; the record lines it got, in order.
std::vector<std::string> play_loader(line_peer &line, std::future<void> &loader_port_open, const answer_plan &plan)
{
    std::vector<std::string> got;
    if (line.read_line(5000) != "\x03\n" || line.read_line(5000) != "reset\n")
        return got;
    line.send("reset\r\n");
    if (loader_port_open.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return got;
    line.send("\x05");
    if (line.read_byte(5000) != 0x16)
        return got;
    line.send("\x06");
    for (int i = 0; i < 9; ++i)
        if (line.read_byte(5000) < 0)
            return got;
    line.send("\x06");
    for (int send = 1;; ++send) {
        std::string record;
        for (int byte = line.read_byte(3000); byte >= 0 && byte != '\r'; byte = line.read_byte(3000))
            record.push_back(static_cast<char>(byte));
        // Anything but a record line: the host has closed its port, whose
        // line now echoes what the loader sends.
        if (record.empty() || record[0] != ':')
            return got;
        got.push_back(record);
        const auto planned = plan.find(send);
        const std::vector<answer_step> steps = planned == plan.end() ? at_once : planned->second;
        bool acknowledged = false;
        for (const answer_step &step : steps) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.after_ms));
            line.send(step.bytes);
            acknowledged = acknowledged || step.bytes.find('\x06') != std::string::npos;
        }
        // The device leaves its loader once it has taken the end record.
        if (record == records.back() && acknowledged)
            return got;
    }
}

// The operator's side: lets the update go on, tells the loader when the
// loader's port is open, and keeps the resends.
class recording_watcher final : public firmware_watcher {
  public:
    std::promise<void> loader_port_open;
    std::vector<std::pair<unsigned char, unsigned long>> resent;

    void port_opened(serial_port &) override
    {
        if (++opened_ == 2)
            loader_port_open.set_value();
    }
    void await_go_ahead() override {}
    void loader_synchronised() override {}
    void records_begin() override {}
    void transfer_started() override {}
    void record_accepted(int32_t, int32_t) override {}
    void record_resent(unsigned char reply, unsigned long line) override { resent.emplace_back(reply, line); }
    void records_done() override {}

  private:
    int opened_ = 0;
};

struct transfer_run {
    firmware_result result = FIRMWARE_PORT_NOT_OPENED;
    std::vector<std::string> got; // the record lines the loader got
    std::vector<std::pair<unsigned char, unsigned long>> resent;
};

// The checked file of a transfer, open from its check to its end.
struct checked_file {
    std::string path;
    std::FILE *fp = nullptr;
    file_stamp stamp;
    inhex_summary summary;
};

checked_file check_file(const std::string &name)
{
    checked_file checked;
    checked.path = write_temp_file(name, [] {
        std::string text;
        for (const std::string &record : records)
            text += record + "\n";
        return text;
    }());
    checked.fp = std::fopen(checked.path.c_str(), "r");
    EXPECT_NE(checked.fp, nullptr);
    if (checked.fp == nullptr)
        return checked;
    EXPECT_TRUE(take_file_stamp(checked.fp, checked.stamp));
    console_capture quiet;
    EXPECT_EQ(inhex_check_file(checked.fp, checked.path.c_str(), checked.summary),
              static_cast<int32_t>(records.size()));
    return checked;
}

// One update of the checked file over the port, `device` playing the
// loader as planned.
transfer_run run_transfer(line_peer &device, const std::string &port_name, const checked_file &checked,
                          const answer_plan &plan)
{
    transfer_run run;
    const firmware_file file{checked.path.c_str(), checked.fp, checked.stamp, checked.summary};
    recording_watcher watcher;
    std::future<void> loader_port_open = watcher.loader_port_open.get_future();
    std::vector<std::string> got;
    device.play([&](line_peer &line) { got = play_loader(line, loader_port_open, plan); });
    firmware_failure failure;
    if (std::optional<serial_port> port = serial_port::open(port_name.c_str(), FIRMWARE_SPEED, failure.fault)) {
        run.result = firmware_update(*port, wide_timing(), file, watcher, failure);
    } else {
        ADD_FAILURE() << failure.fault.text.data();
    }
    device.finish();
    run.got = got;
    run.resent = watcher.resent;
    return run;
}

const std::vector<answer_step> late_ack = {{LATE_MS, "\x06"}};

} // namespace

// The loader answers each send with one byte. While every earlier send
// had exactly one byte read after it, the first byte taken up after a
// send that timed out is that send's reply: an acknowledgement takes the
// record, with no error and no resend. Otherwise it is dropped, and the
// record goes again.
TEST(FirmwareLateReply, AcknowledgementTakenUpAfterATimeOut)
{
    struct row {
        const char *what;
        answer_plan plan;
        std::vector<int> sent; // the record sent at each send (1-based)
        std::vector<std::pair<unsigned char, unsigned long>> resent;
    };
    std::vector<row> rows = {
        {"late on a middle record", {{2, late_ack}}, {1, 2, 3, 4}, {}},
        {"late on the end record", {{4, late_ack}}, {1, 2, 3, 4}, {}},
        {"late after a refusal answered in its window",
         {{2, {{0, "\x15"}}}, {3, late_ack}},
         {1, 2, 2, 3, 4},
         {{0x15, 2}}},
        {"not the first byte taken up", {{2, {{LATE_MS, std::string("\x41\x06")}}}}, {1, 2, 2, 3, 4}, {{0, 2}}},
        {"taken up after a refusal", {{2, {{0, "\x15"}, {100, "\x06"}}}}, {1, 2, 2, 3, 4}, {{0x15, 2}}},
        {"an earlier send had no reply read", {{2, {}}, {4, late_ack}}, {1, 2, 2, 3, 3, 4}, {{0, 2}, {0, 3}}},
        {"an earlier send had a byte more read",
         {{2, {{0, "\x15"}, {100, "\x41"}}}, {4, late_ack}},
         {1, 2, 2, 3, 3, 4},
         {{0x15, 2}, {0, 3}}},
    };
    // Nine refusals leave room for no tenth error: a late acknowledgement
    // counts none.
    row nine = {"after nine refusals", {{13, late_ack}}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 4}, {}};
    for (int send = 1; send <= 9; ++send) {
        nine.plan[send] = {{0, "\x15"}};
        nine.resent.emplace_back(0x15, 1);
    }
    rows.push_back(nine);

    // Each on a line of its own, all at once: their waits overlap. The
    // ports are named before any runs, as no name may change while a port
    // is opened.
    std::vector<std::unique_ptr<line_peer>> devices;
    std::vector<std::unique_ptr<port_mapping>> names;
    std::vector<checked_file> files;
    std::vector<std::future<transfer_run>> runs;
    for (size_t i = 0; i < rows.size(); ++i) {
        devices.push_back(std::make_unique<line_peer>());
        ASSERT_TRUE(devices.back()->ready());
        names.push_back(std::make_unique<port_mapping>(static_cast<int>(7 + i), devices.back()->path()));
        files.push_back(check_file("late" + std::to_string(i) + ".hex"));
        ASSERT_NE(files.back().fp, nullptr);
    }
    for (size_t i = 0; i < rows.size(); ++i)
        runs.push_back(std::async(std::launch::async, run_transfer, std::ref(*devices[i]),
                                  "COM" + std::to_string(7 + i), std::cref(files[i]), std::cref(rows[i].plan)));
    for (size_t i = 0; i < rows.size(); ++i) {
        const row &r = rows[i];
        const transfer_run run = runs[i].get();
        std::fclose(files[i].fp);
        std::vector<std::string> sent;
        for (int record : r.sent)
            sent.push_back(records[static_cast<size_t>(record - 1)]);
        EXPECT_EQ(run.result, FIRMWARE_OK) << r.what;
        EXPECT_EQ(run.got, sent) << r.what;
        EXPECT_EQ(run.resent, r.resent) << r.what;
    }
}
