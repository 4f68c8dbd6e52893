// Scripted runs of the real program against the emulator: commands given
// with -e, questions answered with -y, the device named by its path, and
// the exit status that says whether everything was done.
#include "config/conf_process.h"
#include "commands/session.h"
#include "config/device_config.h"
#include "rules/rule_entry.h"
#include "rules/rules_process.h"
#include "tests/support/device_runs.h"
#include "tests/support/firmware_files.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Paths into the test data folder set at build time through BRINDLE_TEST_DATA.
const std::string STATION_CFG = std::string(BRINDLE_TEST_DATA) + "/config/station.cfg";
const std::string GOLDEN_RUL = std::string(BRINDLE_TEST_DATA) + "/rules/golden.rul";

// Copies raw bytes, zero bytes included, so two images compare byte for byte as strings.
std::string image_text(const void *bytes, size_t size)
{
    return std::string(static_cast<const char *>(bytes), size);
}

// The images the readers make of the files, read in this process.
struct images {
    // The whole configuration structure, every byte of it.
    std::string conf;
    // Only the rule entries that the reading counted, not the whole table.
    std::string rules;
};

// Runs the readers in this process on one fresh session, so each configuration file is read on top
// of the ones before it and later lines win; everything they print is captured and dropped, and
// the rules are read only when a path is given.
images compile(const std::vector<std::string> &configs, const std::string &rules_path)
{
    session tested;
    for (const std::string &config : configs)
        capture_output([&] { conf_process(config.c_str(), tested.config); });
    if (!rules_path.empty())
        capture_output([&] { rules_process(rules_path.c_str(), tested.config, tested.rule_table); });
    // The rules image length is rule_count times the entry size; for the golden file that is 15
    // entries.
    return {image_text(&tested.config, sizeof tested.config),
            image_text(tested.rule_table.data(), tested.config.rule_count * sizeof(rule_entry))};
}

// Where a device writes the images it received.
struct received_images {
    // Makes two empty files named after the tag; the emulator writes the configuration and the
    // rules it receives into them.
    explicit received_images(const std::string &tag)
            : conf(write_temp_file(tag + ".conf", "")), rules(write_temp_file(tag + ".rules", ""))
    {
    }
    // Adds the output file flags after any other emulator options; the list is taken by value, so
    // the caller's copy is left as it was.
    std::vector<std::string> options(std::vector<std::string> more = {}) const
    {
        more.insert(more.end(), {"--dl-conf-out", conf, "--dl-rules-out", rules});
        return more;
    }
    std::string conf;
    std::string rules;
};

// Only the first @LINE in each argument is replaced by the emulator's line path; 5 is the length
// of "@LINE".
program_result run_script(const sim_device &device, std::vector<std::string> args, const std::string &input = "")
{
    for (std::string &arg : args) {
        const size_t at = arg.find("@LINE");
        if (at != std::string::npos)
            arg.replace(at, 5, device.slave_path());
    }
    // The input is given to the program as what it reads on standard input.
    return run_program(BRINDLEHOST_PATH, args, input);
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(Scripting, DownloadToADevicePathExitsZeroWithBothImages)
{
    const images expected = compile({STATION_CFG}, GOLDEN_RUL);
    // The golden file gives 15 entries, and the test holds each entry to 28 bytes, so the rules
    // image is 420 bytes.
    ASSERT_EQ(expected.rules.size(), 15u * 28);
    received_images got("scripted");
    sim_device device(got.options());
    ASSERT_TRUE(device.started());
    // -y answers every question yes, and each -e gives one command, run in the order given.
    program_result run = run_script(device, {"-y", "-e", "configure " + STATION_CFG, "-e", "rules " + GOLDEN_RUL, "-e",
                                             "connect @LINE", "-e", "download"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Command> "), std::string::npos) << "no prompts";
    EXPECT_EQ(run.output.find("Brindlebox PC Host"), std::string::npos) << "no banner";
    EXPECT_TRUE(contains(run.output, "Connecting at 4800...\n\aConnected at 4800\n"
                                     "Downloading Configuration succeeded\nDownloading Rules succeeded\n"
                                     "Disconnected\n"))
        << run.output;
    // The received files are read only after the emulator has been stopped.
    device.stop();
    EXPECT_EQ(read_file(got.conf), expected.conf);
    EXPECT_EQ(read_file(got.rules), expected.rules);
}

TEST(Scripting, WhatWasNotDoneEndsTheRunWithStatusOne)
{
    // The ssid 99 line makes the reading fail after the call line has been taken.
    const std::string bad_cfg = write_temp_file("half.cfg", "call AB1Z\nssid 99\n");
    // One scripted run: a label, the emulator's options, the program's arguments, its standard
    // input, a piece its output must hold, and whether the emulator must get no bytes at all.
    struct row {
        const char *what;
        std::vector<std::string> options;
        std::vector<std::string> args;
        std::string input;
        std::string output_part;
        bool nothing_sent;
    };
    // The first and last rows fail before anything reaches the emulator; in the second and third
    // the connection is made first, so the emulator gets bytes.
    const std::vector<row> rows = {
        {"a configuration that fails",
         {},
         {"-y", "-e", "configure " + bad_cfg, "-e", "connect @LINE", "-e", "download"},
         "",
         "\a\aError: Configuration processing failed\n",
         true},
        {"a device that refuses a packet",
         {"--dl-nak-always", "3"},
         {"-y", "-e", "connect @LINE", "-e", "download", "-e", "help"},
         "",
         "\a\aError: Download failed: -2\n",
         false},
        {"a question answered no",
         {},
         {"-e", "connect @LINE", "-e", "download"},
         "n\n",
         "\a\aDownload Aborted!\n",
         false},
        {"a device that is not there",
         {},
         {"-e", "connect /nonexistent/ttyQ0"},
         "",
         "\a\aError: cannot open COM port /nonexistent/ttyQ0: No such file or directory "
         "(/nonexistent/ttyQ0 is missing: see ls /dev/serial/by-id)\n"
         "\a\aError: could not open COM port /nonexistent/ttyQ0\n",
         true},
    };
    for (const row &r : rows) {
        sim_device device(r.options);
        ASSERT_TRUE(device.started());
        program_result run = run_script(device, r.args, r.input);
        // Each row must end with status 1.
        EXPECT_EQ(run.status, 1) << r.what;
        EXPECT_TRUE(contains(run.output, r.output_part)) << r.what << "\n" << run.output;
        // The command summary would come from the help command after the download; its absence
        // shows the run stopped at the failure.
        EXPECT_EQ(run.output.find("Command Summary"), std::string::npos) << r.what << ": nothing after the failure";
        const std::string received = device.received();
        EXPECT_EQ(received.empty(), r.nothing_sent) << r.what;
    }
}

TEST(Scripting, FirmwareUpdateWithYesShowsTheAnswers)
{
    std::vector<tool_hex_file> files = make_tool_hex_files(256);
    sim_device device;
    ASSERT_TRUE(device.started());
    // The long forms of -y and -e; each question's answer is printed after the question as if it
    // had been typed.
    program_result run = run_script(device, {"--yes", "--execute", "firmware @LINE " + files[0].path});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "Do you want to continue (n or y)? [n]: y\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "Type the Enter key when you are ready to continue...y\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "\a\aFirmware update succeeded!\n")) << run.output;
}

// After a configuration reading that stopped at an error, the image holds
// the defaults and the lines before the error: the download asks first.
TEST(DownloadGuard, AHalfReadConfigurationIsSentOnlyWhenConfirmed)
{
    const std::string good = write_temp_file("whole.cfg", "call AB1Z\nssid 3\n");
    // The reading stops at ssid 99, after call CD2Y has been taken; the beacon line is never read.
    const std::string half = write_temp_file("broken.cfg", "call CD2Y\nssid 99\nbeacon 600\n");
    const std::string rules = write_temp_file("one.rul", "drop dst TEST\n");
    const std::string question = "\a\aWarning: Configuration file processing failed!\n"
                                 "The Configuration holds only the lines before the error.\n"
                                 "Do you want to use it? (yes|no) [no]: ";
    // Both files are read in order, as the shell run below reads them, so this is the half-read
    // image the device should get.
    const images sent = compile({good, half}, rules);
    // Bytes 24 to 28 of the image must hold CD2Y with its closing zero, showing that the line
    // before the error was kept.
    EXPECT_EQ(sent.conf.substr(24, 5), std::string("CD2Y\0", 5)) << "the line before the error is in";

    // In this process, with a shorter version reply window: the other runs
    // of the program wait out the whole of it.
    received_images got("guarded");
    // The first download is answered no and the second yes, so the output must show the refusal
    // directly followed by the accepted download.
    const program_result run =
        run_in_process_with_device(got.options(), "configure " + good + "\nconfigure " + half + "\nrules " + rules +
                                                      "\nconnect 1\ndownload\nno\ndownload\nyes\nexit\n")
            .host;
    const std::string refused = "Command> " + question + "\a\aDownload Aborted!\n";
    const std::string accepted =
        "Command> " + question + "Downloading Configuration succeeded\nDownloading Rules succeeded\nDisconnected\n";
    EXPECT_TRUE(contains(run.output, refused + accepted)) << run.output;
    // What the device received must match the half-read image compiled above, byte for byte.
    EXPECT_EQ(read_file(got.conf), sent.conf);
    EXPECT_EQ(read_file(got.rules), sent.rules);

    // A later reading that succeeds puts the guard away, and a first
    // reading that fails asks this question rather than the one about
    // the defaults, which the image no longer is.
    const program_result again =
        run_in_process_with_device({}, "configure " + half + "\nrules " + rules + "\nconnect 1\ndownload\nn\nconfigure " +
                                           good + "\ndownload\nexit\n")
            .host;
    // Here the failed reading is the first one, and answering n aborts the download.
    EXPECT_TRUE(contains(again.output, "Command> " + question + "\a\aDownload Aborted!\n")) << again.output;
    // The question about sending the defaults is never asked in this run.
    EXPECT_EQ(again.output.find("Default Configuration"), std::string::npos) << again.output;
    // After the good reading, the download goes straight on with no question in between.
    EXPECT_TRUE(
        contains(again.output, "Configuration items processed 2\nCommand> Downloading Configuration succeeded\n"))
        << again.output;
}
