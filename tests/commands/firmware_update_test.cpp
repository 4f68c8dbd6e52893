// The firmware update against the emulated device's loader on a
// pseudo-terminal: whole transcripts, what the device received, and the
// records it accepted.
#include "commands/firmware_update.h"
#include "tests/support/console_capture.h"
#include "tests/support/device_runs.h"
#include "tests/support/environment.h"
#include "tests/support/firmware_files.h"
#include "tests/support/program_run.h"
#include "tests/support/sim_runner.h"
#include "tests/support/terminal_session.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string question =
    "\a\aWARNING! This will alter the Brindlebox firmware!\nDo you want to continue (n or y)? [n]: ";
const std::string update_warning = "\n\a\aWARNING! The Brindlebox Firmware is about to be updated!\n"
                                   "This will take less than 5 minutes.\n"
                                   "Do NOT interrupt the process once started!\n"
                                   "If power is interrupted during this process you may not be able\n"
                                   "to communicate with the Brindlebox due to firmware corruption.\n"
                                   "If this happens correct the power problem and restart this entire process.\n"
                                   "\nType the Enter key when you are ready to continue...";
const std::string connected = "\a\nConnected at 19200\n\n\n";
const std::string succeeded = "Disconnected\n\a\aFirmware update succeeded!\n\n"
                              "Don't forget to Configure Operating Parameters, Process Rules\n"
                              "and Download these to the Brindlebox!\n";
const std::string failed = "Disconnected\nError: Firmware update failed!\n\tTry again!\n";

// The loader's noise bytes, as the 20-byte dump shows them.
const std::string noise_dump = "B o o t   v 1 [a5] [1b] [7f] [80] [ff] [01] . . [0d] [0a] # ~ [07] \n";

// The 20-byte dump of an answer window that nothing was read into.
const std::string zero_dump = [] {
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "[00] ";
    return text + "\n";
}();

// What the host sends before the first record.
const std::string preamble = std::string("\x03\n") + "reset\n" + "\x16" + "BrNdBx1.0";

struct update_run {
    program_result host;
    std::string received; // every byte the device received
    std::string accepted; // the record lines the loader accepted, one a line
};

// An update of the device with the file, the device started with the options.
struct update_case {
    std::string hex_path;
    std::vector<std::string> options;
};

// The updates of the cases, all at once: each device waits on its own.
std::vector<update_run> run_updates(const std::vector<update_case> &cases)
{
    static std::atomic<int> updates_run{0};
    std::vector<std::string> accepted_paths;
    std::vector<device_case> devices;
    for (const update_case &c : cases) {
        accepted_paths.push_back(write_temp_file("accepted" + std::to_string(++updates_run) + ".txt", ""));
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--fw-out", accepted_paths.back(), "--fw-wait", "1000"});
        devices.push_back({options, "firmware 1 " + c.hex_path + "\ny\n\nexit\n"});
    }
    std::vector<device_run> runs = run_with_devices(devices);
    std::vector<update_run> updates;
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_FALSE(runs[i].slave.empty()) << "the device of update " << i << " did not start";
        updates.push_back({runs[i].host, runs[i].received, read_file(accepted_paths[i])});
    }
    return updates;
}

update_run run_update(const std::string &hex_path, const std::vector<std::string> &options)
{
    return run_updates({{hex_path, options}}).front();
}

// run_updates, while `here` runs in this thread: the devices are
// independent, so their waits overlap.
std::vector<update_run> run_updates_meanwhile(const std::vector<update_case> &cases, const std::function<void()> &here)
{
    auto runs = std::async(std::launch::async, run_updates, cases);
    here();
    return runs.get();
}

// The result of update_firmware() run in this process against a device started
// with the options (its messages are not looked at here). The loader that
// never acknowledges the identifier is given up after 1 s instead of the
// program's 5 s, which the runs of the program here wait out.
firmware_result update_result(const std::string &hex_path, const std::vector<std::string> &options)
{
    sim_device device(options);
    EXPECT_TRUE(device.started());
    port_mapping com2(2, device.slave_path());
    console_capture console("\n"); // the Enter key the update waits for
    firmware_settings settings;
    settings.timing.firmware_identifier_ms = 1000;
    return update_firmware("COM2", hex_path.c_str(), settings);
}

// Progress lines carry the elapsed seconds and the time to completion:
// both fields become "#".
std::string normalise(const std::string &output)
{
    static const std::regex times("\r *[0-9]+s TTC +[0-9]+s ");
    return std::regex_replace(output, times, "\r#s TTC #s ");
}

// The normalised progress line after `sent` of `total` records.
std::string progress(int sent, int total)
{
    const double fraction = static_cast<double>(sent) / total;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%4.1f%%%s", fraction * 100.0, sent == total ? "" : " ");
    return "\r#s TTC #s " + std::string(percent) + std::string(static_cast<size_t>(fraction * 59), '=');
}

// Progress lines for records 1..last of total, each preceded by the
// messages of its refused sends.
std::string progress_lines(int last, int total, const std::map<int, std::string> &before = {})
{
    std::string text;
    for (int record = 1; record <= last; ++record) {
        if (auto found = before.find(record); found != before.end())
            text += found->second;
        text += progress(record, total);
    }
    return text;
}

std::string update_transcript(const std::string &middle)
{
    return startup_text() + "Command> " + question + update_warning + middle + "Command> ";
}

std::string joined_lines(const std::vector<std::string> &records)
{
    return lines_ended(records, "\n");
}

std::string on_wire(const std::vector<std::string> &records)
{
    return lines_ended(records, "\r");
}

// A file made by srec_cat (16-byte records) with a comment line and an
// empty line in front, so that record r stands on line r + 2.
struct fault_file {
    std::string path;
    std::vector<std::string> records;
};

fault_file make_fault_file(size_t size)
{
    for (const tool_hex_file &file : make_tool_hex_files(size)) {
        if (file.label == "srec_cat 16 LF") {
            std::string path =
                write_temp_file("fault_" + std::to_string(size) + ".hex", "; test firmware\n\n" + read_file(file.path));
            return {path, hex_records(file.path)};
        }
    }
    ADD_FAILURE() << "no srec_cat file";
    return {};
}

std::string line_message(const char *format, int record)
{
    char text[160];
    std::snprintf(text, sizeof text, format, record + 2);
    return text;
}

const char *const timed_out = "\n\a\aError: Firmware updating error: timed out on Line %d, resending.\n";
const char *const no_start =
    "\n\a\aError: Firmware updating error: didn't get start character on Line %d, resending.\n";
const char *const bad_checksum = "\n\a\aError: Firmware updating error: bad record checksum on Line %d, resending.\n";
const char *const validation = "\n\a\aError: Firmware updating error: validation on Line %d, resending.\n";

} // namespace

TEST(FirmwareUpdate, ToolMadeFilesAreAcceptedRecordForRecord)
{
    const std::vector<tool_hex_file> files = make_tool_hex_files(1000);
    std::vector<update_case> cases;
    for (const tool_hex_file &file : files)
        cases.push_back({file.path, {}});
    const std::vector<update_run> runs = run_updates(cases);
    for (size_t i = 0; i < files.size(); ++i) {
        const tool_hex_file &file = files[i];
        const update_run &run = runs[i];
        std::vector<std::string> records = hex_records(file.path);
        const int total = static_cast<int>(records.size());
        EXPECT_EQ(normalise(run.host.output),
                  update_transcript(connected + progress_lines(total, total) + "\n" + succeeded))
            << file.label;
        EXPECT_EQ(run.host.status, 0) << file.label;
        EXPECT_EQ(run.received, preamble + on_wire(records)) << file.label;
        EXPECT_EQ(run.accepted, joined_lines(records)) << file.label;
        // The last progress line, exactly: no time left, 100.0 and the full bar.
        static const std::regex last("\r[ 0-9]{2}[0-9]s TTC   0s 100\\.0%={59}\nDisconnected\n");
        EXPECT_TRUE(std::regex_search(run.host.output, last)) << file.label;
    }
}

TEST(FirmwareUpdate, AnswersHiddenAmongOtherBytesStillCount)
{
    fault_file file = make_fault_file(64);
    const int total = static_cast<int>(file.records.size());
    // 19 other bytes put each answer at the last place of the 20 looked at.
    update_run run = run_update(file.path, {"--fw-prompt-noise", "19", "--fw-sync-noise", "19", "--fw-id-noise", "19"});
    EXPECT_EQ(normalise(run.host.output),
              update_transcript(connected + progress_lines(total, total) + "\n" + succeeded));
    EXPECT_EQ(run.accepted, joined_lines(file.records));
}

// A device that echoes "reset" late, well past the 50 ms the echo is
// given once it has begun: the echo is taken up before the port is
// reopened, and the loader's prompt is found after it.
TEST(FirmwareUpdate, AResetEchoThatComesLateIsTakenUpBeforeTheReopen)
{
    const fault_file file = make_fault_file(64);
    const int total = static_cast<int>(file.records.size());
    const std::vector<std::string> delays = {"120", "400"};
    std::vector<update_case> cases;
    for (const std::string &delay : delays)
        // The prompt comes well after the echo, so that an echo read in
        // the prompt's window would leave no room for it there.
        cases.push_back({file.path, {"--reset-echo", delay, "--fw-prompt-delay", "300"}});
    const std::vector<update_run> runs = run_updates(cases);
    for (size_t i = 0; i < delays.size(); ++i) {
        EXPECT_EQ(normalise(runs[i].host.output),
                  update_transcript(connected + progress_lines(total, total) + "\n" + succeeded))
            << delays[i];
        EXPECT_EQ(runs[i].received, preamble + on_wire(file.records)) << delays[i];
        EXPECT_EQ(runs[i].accepted, joined_lines(file.records)) << delays[i];
    }
}

TEST(FirmwareUpdate, LoaderThatDoesNotAnswerAsExpected)
{
    fault_file file = make_fault_file(64);
    const std::string wire_to_sync = std::string("\x03\n") + "reset\n" + "\x16";
    struct row {
        const char *what;
        std::vector<std::string> options;
        std::string middle;
        std::string received;
        firmware_result result;
    };
    const row rows[] = {
        {"prompt after 20 other bytes",
         {"--fw-prompt-noise", "20"},
         "\n\a\aError: did not receive the Brindlebox Firmware prompt!\n"
         "\nRead #1 got 1 char\nRead #2 got 19 chars:\n"
         "0x42 0x6f 0x6f 0x74 0x20 0x76 0x31 0xa5 0x1b 0x7f 0x80 0xff 0x01 0x2e 0x2e 0x0d 0x0a 0x23 0x7e 0x07 \n" +
             failed,
         "\x03\nreset\n",
         FIRMWARE_NO_PROMPT},
        {"sync acknowledged after 20 other bytes",
         {"--fw-sync-noise", "20"},
         "\n\a\aError: did not synchronize with the Brindlebox!\n"
         "\nRead #1 got 1 char\nRead #2 got 19 chars:\n" +
             noise_dump + failed,
         wire_to_sync,
         FIRMWARE_NO_SYNC},
        {"identifier acknowledged after 20 other bytes",
         {"--fw-id-noise", "20"},
         connected.substr(0, connected.size() - 2) +
             "\n\a\aError: did not receive BrNdBx identifier acknowledgement!\n"
             "\nRead #1 got 1 char\nRead #2 got 19 chars:\n" +
             noise_dump + failed,
         preamble,
         FIRMWARE_IDENTIFIER_REFUSED},
        {"identifier not acknowledged",
         {"--fw-no-id-ack"},
         connected.substr(0, connected.size() - 2) +
             "\n\a\aError: did not receive BrNdBx identifier acknowledgement!\n"
             "\nRead #1 got 0 chars\nRead #2 got 0 chars:\n" +
             zero_dump + failed,
         preamble,
         FIRMWARE_IDENTIFIER_REFUSED},
    };
    std::vector<update_case> cases;
    for (const row &r : rows)
        cases.push_back({file.path, r.options});
    std::vector<firmware_result> results;
    const std::vector<update_run> runs = run_updates_meanwhile(cases, [&] {
        for (const row &r : rows)
            results.push_back(update_result(file.path, r.options));
    });
    for (size_t i = 0; i < std::size(rows); ++i) {
        const row &r = rows[i];
        EXPECT_EQ(runs[i].host.output, update_transcript(r.middle)) << r.what;
        EXPECT_EQ(runs[i].received, r.received) << r.what;
        EXPECT_EQ(runs[i].accepted, "") << r.what;
        EXPECT_EQ(results[i], r.result) << r.what;
    }
}

// The one run that waits out the program's 20 s for the loader's prompt.
TEST(FirmwareUpdate, NoPromptWithinTwentySeconds)
{
    fault_file file = make_fault_file(64);
    const auto start = std::chrono::steady_clock::now();
    update_run run = run_update(file.path, {"--fw-no-prompt"});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(device_timing{}.firmware_prompt_ms));
    EXPECT_EQ(run.host.output, update_transcript("\n\a\aError: did not receive the Brindlebox Firmware prompt!\n"
                                                 "\nRead #1 got 0 chars\nRead #2 got 0 chars:\n\n" +
                                                 failed));
    EXPECT_EQ(run.received, "\x03\nreset\n");
}

TEST(FirmwareUpdate, RefusedRecordsAreSentAgainUnchanged)
{
    fault_file file = make_fault_file(200);
    const std::vector<std::string> &records = file.records;
    const int total = static_cast<int>(records.size());
    ASSERT_GE(total, 8);
    // Not an update's success until the update has run.
    firmware_result result = FIRMWARE_PORT_NOT_OPENED;
    const std::vector<update_run> runs =
        run_updates_meanwhile({{file.path,
                                {"--fw-reply", "2:0x11", "--fw-reply", "3:0x12", "--fw-reply", "4:0x15", "--fw-reply",
                                 "5:0xa5", "--fw-silent", "6", "--fw-reply", "7:0x41:2"}}},
                              [&] {
                                  result = update_result(file.path, {"--fw-reply", "2:0x11", "--fw-silent", "6"});
                              });
    const update_run &run = runs.front();
    std::map<int, std::string> before = {
        {2, line_message(no_start, 2)},
        {3, line_message(bad_checksum, 3)},
        {4, line_message(validation, 4)},
        {5, line_message("\n\a\aError: Firmware updating error: unknown (0xa5) on Line %d, resending.\n", 5)},
        {6, line_message(timed_out, 6)},
        {7, line_message("\n\a\aError: Firmware updating error: unknown (0x41) on Line %d, resending.\n", 7) +
                line_message("\n\a\aError: Firmware updating error: unknown (0x41) on Line %d, resending.\n", 7)},
    };
    EXPECT_EQ(normalise(run.host.output),
              update_transcript(connected + progress_lines(total, total, before) + "\n" + succeeded));
    std::string wire = preamble;
    for (int record = 1; record <= total; ++record) {
        int sends = record >= 2 && record <= 6 ? 2 : record == 7 ? 3 : 1;
        for (int i = 0; i < sends; ++i)
            wire += records[static_cast<size_t>(record - 1)] + "\r";
    }
    EXPECT_EQ(run.received, wire);
    EXPECT_EQ(run.accepted, joined_lines(records));
    EXPECT_EQ(result, FIRMWARE_OK);
}

TEST(FirmwareUpdate, NineRefusalsAreToleratedTheTenthEndsTheUpdate)
{
    fault_file file = make_fault_file(200);
    const int total = static_cast<int>(file.records.size());
    ASSERT_GE(total, 12);

    // Nine time-outs over three records: the update completes.
    const std::vector<std::string> nine = {"--fw-silent", "1:4", "--fw-silent", "5:3", "--fw-silent", "9:2"};
    // Ten time-outs on ten different records: each earlier one was accepted
    // after its resend, the tenth ends the update.
    std::vector<std::string> ten;
    for (int record = 1; record <= 10; ++record)
        ten.insert(ten.end(), {"--fw-silent", std::to_string(record)});
    firmware_result result = FIRMWARE_OK;
    const std::vector<update_run> runs =
        run_updates_meanwhile({{file.path, nine}, {file.path, ten}}, [&] { result = update_result(file.path, ten); });

    const update_run &tolerated = runs[0];
    std::map<int, std::string> before;
    for (auto [record, count] : {std::pair{1, 4}, {5, 3}, {9, 2}})
        for (int i = 0; i < count; ++i)
            before[record] += line_message(timed_out, record);
    EXPECT_EQ(normalise(tolerated.host.output),
              update_transcript(connected + progress_lines(total, total, before) + "\n" + succeeded));
    EXPECT_EQ(tolerated.accepted, joined_lines(file.records));

    const update_run &ended = runs[1];
    before.clear();
    for (int record = 1; record < 10; ++record)
        before[record] = line_message(timed_out, record);
    EXPECT_EQ(normalise(ended.host.output),
              update_transcript(connected + progress_lines(9, total, before) +
                                "\n\a\aError: maximum Firmware updating errors (10) encountered- aborting!\n" +
                                failed));
    std::vector<std::string> first_nine(file.records.begin(), file.records.begin() + 9);
    EXPECT_EQ(ended.accepted, joined_lines(first_nine));
    EXPECT_EQ(result, FIRMWARE_TOO_MANY_ERRORS);
}

TEST(FirmwareUpdate, BufferFullAndFatalRepliesEndAtOnce)
{
    fault_file file = make_fault_file(200);
    const int total = static_cast<int>(file.records.size());
    struct row {
        const char *reply;
        firmware_result code;
        const char *message;
    };
    const row rows[] = {
        {"0x17", FIRMWARE_LOADER_FULL, "\n\a\aError: Firmware updating error: buffer full on Line %d- aborting!\n"},
        {"0x18", FIRMWARE_LOADER_FATAL, "\n\a\aError: Firmware updating error: fatal on Line %d- aborting!\n"},
    };
    // Two earlier refusals of record 2 do not change the outcome.
    std::vector<update_case> cases;
    for (const row &r : rows)
        cases.push_back({file.path, {"--fw-reply", "2:0x15:2", "--fw-reply", std::string("4:") + r.reply}});
    std::vector<firmware_result> results;
    const std::vector<update_run> runs = run_updates_meanwhile(cases, [&] {
        for (const row &r : rows)
            results.push_back(update_result(file.path, {"--fw-reply", std::string("4:") + r.reply}));
    });
    for (size_t i = 0; i < std::size(rows); ++i) {
        const row &r = rows[i];
        const update_run &run = runs[i];
        std::map<int, std::string> before = {{2, line_message(validation, 2) + line_message(validation, 2)}};
        EXPECT_EQ(normalise(run.host.output),
                  update_transcript(connected + progress_lines(3, total, before) + line_message(r.message, 4) + failed))
            << r.reply;
        std::string wire = preamble + file.records[0] + "\r" + file.records[1] + "\r" + file.records[1] + "\r" +
                           file.records[1] + "\r" + file.records[2] + "\r" + file.records[3] + "\r";
        EXPECT_EQ(run.received, wire) << r.reply;
        EXPECT_EQ(results[i], r.code) << r.reply;
    }
}

namespace {

const std::string no_end_warning = "\a\aWarning: no end-of-file record in Firmware file: it may be cut short\n";

// The fault file without its end-of-file record, and the records left.
fault_file without_end_record(size_t size)
{
    fault_file file = make_fault_file(size);
    EXPECT_EQ(file.records.back(), ":00000001FF");
    file.records.pop_back();
    file.path = write_temp_file("no_end_" + std::to_string(size) + ".hex", joined_lines(file.records));
    return file;
}

} // namespace

TEST(FirmwareUpdate, FileWithoutEndRecordIsNamedBeforeTheEnterKey)
{
    const fault_file file = without_end_record(64);
    const int total = static_cast<int>(file.records.size());
    update_run run = run_update(file.path, {});
    // The warning follows the check and comes before the operator's last
    // chance to stop; the update itself goes on as before.
    EXPECT_EQ(normalise(run.host.output), startup_text() + "Command> " + question + no_end_warning + update_warning +
                                              connected + progress_lines(total, total) + "\n" + succeeded +
                                              "Command> ");
    EXPECT_EQ(run.accepted, joined_lines(file.records));
}

TEST(FirmwareUpdate, ScriptedRunIntoAFileLogsAProgressLineAtEachTenth)
{
    const fault_file file = without_end_record(200);
    const int total = static_cast<int>(file.records.size());
    ASSERT_EQ(total, 14);
    sim_device device;
    ASSERT_TRUE(device.started());
    port_mapping com1(1, device.slave_path());
    const std::string log = test_folder() + "/update.log";
    const program_result run =
        run_shell("'" + std::string(BRINDLEHOST_PATH) + "' -y -e 'firmware 1 " + file.path + "' > '" + log + "'");
    EXPECT_EQ(run.status, 0) << run.output;

    std::string lines;
    for (int sent : {2, 3, 5, 6, 7, 9, 10, 12, 13, 14})
        lines += progress(sent, total).substr(1) + "\n";
    static const std::regex times("(^|\n) *[0-9]+s TTC +[0-9]+s ");
    EXPECT_EQ(std::regex_replace(read_file(log), times, "$1#s TTC #s "),
              question + "y\n" + no_end_warning + update_warning + "y\n" + connected + lines + succeeded);
}

TEST(FirmwareUpdate, ScriptedRunAtATerminalRedrawsTheProgressLine)
{
    fault_file file = make_fault_file(64);
    const int total = static_cast<int>(file.records.size());
    sim_device device;
    ASSERT_TRUE(device.started());
    terminal_session host(BRINDLEHOST_PATH, {"-y", "-e", "firmware 1 " + file.path}, {device.env(1)});
    const terminal_end end = host.finish();
    EXPECT_EQ(end.status, 0);
    EXPECT_NE(normalise(host.output()).find(progress_lines(total, total) + "\r\nDisconnected\r\n"), std::string::npos)
        << host.output();
}

namespace {

// The lines with each run of the same line cut to one: a record that the
// loader took at a send whose acknowledgement came late it takes again at
// the resend.
std::vector<std::string> without_repeats(const std::vector<std::string> &lines)
{
    std::vector<std::string> kept;
    for (const std::string &line : lines)
        if (kept.empty() || kept.back() != line)
            kept.push_back(line);
    return kept;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A scripted update (-y -e) of the device started with the options; its
// exit status tells the outcome.
update_run scripted_update(const std::string &hex_path, std::vector<std::string> options)
{
    static std::atomic<int> updates_run{0};
    const std::string accepted = write_temp_file("scripted" + std::to_string(++updates_run) + ".txt", "");
    options.insert(options.end(), {"--fw-out", accepted, "--fw-wait", "1000"});
    sim_device device(options);
    EXPECT_TRUE(device.started());
    update_run run;
    run.host = run_program(BRINDLEHOST_PATH, {"-y", "-e", "firmware 1 " + hex_path}, "", {device.env(1)});
    run.received = device.received();
    run.accepted = read_file(accepted);
    return run;
}

// Every write and read of the ports of an in-process update.
std::vector<port_io_report> update_io;
void log_update_io(const port_io_report &report)
{
    update_io.push_back(report);
}

// The port's I/O of update_firmware() against a device started with the
// options: from the first record's write on, as the reports came.
std::vector<port_io_report> record_io(const std::string &hex_path, const std::vector<std::string> &options,
                                      firmware_result &result)
{
    update_io.clear();
    sim_device device(options);
    EXPECT_TRUE(device.started());
    port_mapping com2(2, device.slave_path());
    console_capture console("\n");
    firmware_settings settings;
    settings.io_watcher = log_update_io;
    result = update_firmware("COM2", hex_path.c_str(), settings);
    // The identifier is the last write before the records.
    size_t first = update_io.size();
    for (size_t i = 0; i < update_io.size(); ++i)
        if (!update_io[i].is_read && update_io[i].size == 9)
            first = i + 1;
    while (first < update_io.size() && update_io[first].is_read)
        ++first;
    return {update_io.begin() + static_cast<std::ptrdiff_t>(first), update_io.end()};
}

} // namespace

// Whatever the timing of the loader's answers, an update that reports
// success had every record taken, in order; otherwise it reports failure.
// A reply that comes late for its send (beyond the 110 ms the record is
// given) must not be read as the reply to the resend or to the next record.
TEST(FirmwareUpdate, ALateReplyIsNeverTakenForAnotherSendsReply)
{
    const fault_file file = make_fault_file(200);
    ASSERT_EQ(file.records.size(), 15u);
    enum class outcome {
        success,
        too_many_errors,
        either
    };
    struct row {
        std::vector<std::string> options;
        outcome expected;
    };
    const row rows[] = {
        // One late reply: taken up after the time-out as the record's own
        // (up to 190), or, past the take-up, read as the reply to the
        // resend, the loader taking record 4 twice.
        {{"--fw-late", "4:110"}, outcome::success},
        {{"--fw-late", "4:150"}, outcome::success},
        {{"--fw-late", "4:190"}, outcome::success},
        {{"--fw-late", "4:250"}, outcome::success},
        // A refusal after a late reply must reach record 8 itself, not the
        // one after it.
        {{"--fw-late", "4:150", "--fw-reply", "8:0x15"}, outcome::success},
        {{"--fw-late", "4:250", "--fw-reply", "8:0x15"}, outcome::success},
        // The refusal itself late.
        {{"--fw-late", "4:190", "--fw-reply", "4:0x15"}, outcome::success},
        {{"--fw-late", "3:250", "--fw-late", "9:150", "--fw-reply", "6:0x15", "--fw-reply", "11:0x15"},
         outcome::success},
        // The end record's acknowledgement late: taken up as its own, for
        // the loader has left when a resend would come.
        {{"--fw-late", "15:150"}, outcome::success},
        // Every reply late: each record times out. Within the take-up,
        // each acknowledgement is its record's own; past it, a device that
        // slow fails the update.
        {{"--latency", "150", "--fw-reply", "8:0x15"}, outcome::success},
        {{"--latency", "250", "--fw-reply", "8:0x15"}, outcome::too_many_errors},
    };
    std::vector<std::future<update_run>> running;
    for (const row &r : rows) {
        std::vector<std::string> options = {"--line-speed"};
        options.insert(options.end(), r.options.begin(), r.options.end());
        running.push_back(std::async(std::launch::async, scripted_update, file.path, options));
    }
    for (size_t i = 0; i < std::size(rows); ++i) {
        const update_run run = running[i].get();
        std::string what;
        for (const std::string &option : rows[i].options)
            what += option + " ";
        const bool succeeded = run.host.output.find("Firmware update succeeded!") != std::string::npos;
        if (succeeded) {
            EXPECT_EQ(run.host.status, 0) << what;
            EXPECT_EQ(without_repeats(lines_of(run.accepted)), file.records) << what << run.host.output;
        } else {
            EXPECT_EQ(run.host.status, 1) << what;
            EXPECT_NE(run.host.output.find("Disconnected\nError: Firmware update failed!\n"), std::string::npos)
                << what << run.host.output;
        }
        if (rows[i].expected == outcome::success) {
            EXPECT_TRUE(succeeded) << what << run.host.output;
        } else if (rows[i].expected == outcome::too_many_errors) {
            EXPECT_NE(run.host.output.find("maximum Firmware updating errors (10) encountered"), std::string::npos)
                << what << run.host.output;
        }
    }
}

// An acknowledgement that misses its record's window but comes while the
// line is taken up is that record's: the record counts as taken, with no
// message and no error, and is not sent again. On the end record, after
// which the device has left its loader, a resend would fail a whole update.
TEST(FirmwareUpdate, ALateAcknowledgementTakesItsRecord)
{
    const std::string example = std::string(BRINDLE_SOURCE_DIR) + "/examples/firmware.hex";
    const std::vector<std::string> example_records = hex_records(example);
    ASSERT_EQ(example_records.size(), 65u);
    const fault_file file = make_fault_file(200);
    ASSERT_EQ(file.records.size(), 15u);
    struct row {
        const char *what;
        std::string path;
        std::vector<std::string> records;
        std::vector<std::string> options;
        std::map<int, std::string> before; // messages before a record's progress
        int twice;                         // the record sent twice, or 0
    };
    const row rows[] = {
        {"the end record", example, example_records, {"--fw-late", "65:160"}, {}, 0},
        {"a middle record", file.path, file.records, {"--fw-late", "4:160"}, {}, 0},
        {"after a refusal answered in time",
         file.path,
         file.records,
         {"--fw-reply", "2:0x15", "--fw-late", "4:160"},
         {{2, line_message(validation, 2)}},
         2},
    };
    std::vector<update_case> cases;
    for (const row &r : rows) {
        std::vector<std::string> options = {"--line-speed"};
        options.insert(options.end(), r.options.begin(), r.options.end());
        cases.push_back({r.path, options});
    }
    // The end record's case once more as a script, whose status is the update's.
    update_run scripted;
    const std::vector<update_run> runs = run_updates_meanwhile(cases, [&] {
        scripted = scripted_update(example, {"--line-speed", "--fw-late", "65:160"});
    });
    EXPECT_EQ(scripted.host.status, 0) << scripted.host.output;
    EXPECT_NE(scripted.host.output.find(succeeded), std::string::npos) << scripted.host.output;
    EXPECT_EQ(scripted.received, preamble + on_wire(example_records));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const row &r = rows[i];
        const int total = static_cast<int>(r.records.size());
        EXPECT_EQ(normalise(runs[i].host.output),
                  update_transcript(connected + progress_lines(total, total, r.before) + "\n" + succeeded))
            << r.what;
        std::string wire = preamble;
        for (int record = 1; record <= total; ++record)
            for (int send = 0; send < (record == r.twice ? 2 : 1); ++send)
                wire += r.records[static_cast<size_t>(record - 1)] + "\r";
        EXPECT_EQ(runs[i].received, wire) << r.what;
        EXPECT_EQ(runs[i].accepted, joined_lines(r.records)) << r.what;
    }
}

// A buffer-full or fatal answer that comes late, while what the loader
// still sends is taken up before the resend, ends the update as it would
// have in time; the record is not sent again.
TEST(FirmwareUpdate, ALateBufferFullOrFatalEndsTheUpdate)
{
    const fault_file file = make_fault_file(200);
    const int total = static_cast<int>(file.records.size());
    struct row {
        const char *reply;
        const char *message;
    };
    const row rows[] = {
        {"0x17", "\n\a\aError: Firmware updating error: buffer full on Line %d- aborting!\n"},
        {"0x18", "\n\a\aError: Firmware updating error: fatal on Line %d- aborting!\n"},
    };
    std::vector<update_case> cases;
    for (const row &r : rows)
        cases.push_back({file.path, {"--line-speed", "--fw-reply", std::string("4:") + r.reply, "--fw-late", "4:150"}});
    const std::vector<update_run> runs = run_updates(cases);
    std::string wire = preamble;
    for (int record = 0; record < 4; ++record)
        wire += file.records[static_cast<size_t>(record)] + "\r";
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(normalise(runs[i].host.output),
                  update_transcript(connected + progress_lines(3, total) + line_message(rows[i].message, 4) + failed))
            << rows[i].reply;
        EXPECT_EQ(runs[i].received, wire) << rows[i].reply;
    }
}

// A record taken at once is followed by the next at once: no read beyond
// its reply's. Only a record that goes again has its take-ups, each
// ending on a quiet line after a whole reply window.
TEST(FirmwareUpdate, OnlyARecordSentAgainWaitsForAQuietLine)
{
    const fault_file file = make_fault_file(200);
    const size_t total = file.records.size();
    // Not an update's success until the update has run.
    firmware_result result = FIRMWARE_PORT_NOT_OPENED;
    const std::vector<port_io_report> at_once = record_io(file.path, {"--line-speed"}, result);
    EXPECT_EQ(result, FIRMWARE_OK);
    ASSERT_EQ(at_once.size(), 2 * total);
    for (size_t i = 0; i < at_once.size(); i += 2) {
        EXPECT_FALSE(at_once[i].is_read) << i;
        EXPECT_TRUE(at_once[i + 1].is_read) << i;
        EXPECT_EQ(at_once[i + 1].size, 1) << i;
        EXPECT_EQ(at_once[i + 1].moved, 1) << i;
    }

    // Record 3 refused once: a take-up before its resend and one after the
    // acknowledgement, each a read of one byte that waited its whole
    // 110 ms for nothing.
    const std::vector<port_io_report> refused = record_io(file.path, {"--line-speed", "--fw-reply", "3:0x15"}, result);
    EXPECT_EQ(result, FIRMWARE_OK);
    ASSERT_EQ(refused.size(), 2 * total + 4);
    const auto is_quiet_window = [](const port_io_report &io) {
        return io.is_read && io.size == 1 && io.moved == 0 && io.allowed_ms == 110 && io.elapsed_us >= 100000;
    };
    // Records 1 and 2, then record 3: write, refusal, take-up, write,
    // acknowledgement, take-up; then the rest at once.
    EXPECT_EQ(refused[5].moved, 1);
    EXPECT_TRUE(is_quiet_window(refused[6]));
    EXPECT_FALSE(refused[7].is_read);
    EXPECT_EQ(refused[8].moved, 1);
    EXPECT_TRUE(is_quiet_window(refused[9]));
    for (size_t i = 10; i < refused.size(); i += 2) {
        EXPECT_FALSE(refused[i].is_read) << i;
        EXPECT_EQ(refused[i + 1].moved, 1) << i;
    }
}
