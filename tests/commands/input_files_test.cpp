// The three commands that read files take regular files of a sensible
// size only: a device that never ends, a pipe without a writer, a folder
// or a huge file is refused at once, as a file that cannot be opened.
#include "tests/support/session.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string FIRMWARE_QUESTION =
    "\a\aWARNING! This will alter the Brindlebox firmware!\nDo you want to continue (n or y)? [n]: ";

} // namespace

TEST(InputFiles, WhatIsNoRegularFileIsRefusedAtOnce)
{
    const std::string folder = test_folder();
    const std::string fifo = folder + "/no-writer";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = write_temp_file("huge.hex", "");
    ASSERT_EQ(truncate(huge.c_str(), 16 * 1024 * 1024 + 1), 0);
    const std::string right_size = write_temp_file("large.cfg", "");
    ASSERT_EQ(truncate(right_size.c_str(), 16 * 1024 * 1024), 0);

    struct row {
        std::string name;
        std::string reason;
    };
    const row rows[] = {
        {"/dev/zero", "a device, not a file"},
        {fifo, "a pipe, not a file"},
        {folder, "a folder, not a file"},
        {huge, "larger than 16 MiB"},
    };
    for (const row &r : rows) {
        const std::string refusal = "\a\aError: cannot open " + r.name + ": " + r.reason + "\n";
        const auto start = std::chrono::steady_clock::now();
        session_result run = run_brindlehost(
            "configure " + r.name + "\nrules " + r.name + "\nfirmware 1 " + r.name + "\ny\ndconfigure\n", {}, 20);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_LT(elapsed, std::chrono::seconds(5)) << r.name;
        const std::string expected = startup_text() + "Command> " + refusal +
                                     "\a\aError: Configuration processing failed\n" + "Command> " + refusal +
                                     "\a\aError: Rule processing failed\n" + "Command> " + FIRMWARE_QUESTION + refusal +
                                     "Error: Firmware update failed!\n\tTry again!\n" + "Command> ";
        EXPECT_EQ(run.output.substr(0, expected.size()), expected) << r.name;
        // Nothing changed: the display still shows no configuration read.
        EXPECT_NE(run.output.find("Station Call\tNOTSET"), std::string::npos) << r.name;
        EXPECT_EQ(run.status, 1) << r.name;
    }

    // A file of exactly the limit is read (NUL bytes: lines that hold nothing).
    session_result run = run_brindlehost("configure " + right_size + "\n");
    EXPECT_EQ(run.output, startup_text() + "Command> Configuration items processed 0\nCommand> \n");
}

// Names that end in blanks no file has: the blanks are left off, as on
// Windows, for every command that reads a file.
TEST(InputFiles, TrailingBlanksOfANameThatNoFileHasAreLeftOff)
{
    const std::string config = write_temp_file("station.cfg", "ssid 5\n");
    const std::string rules = write_temp_file("station.rul", "pass dst TEST\n");
    session_result run = run_brindlehost("configure " + config + "  \nrules " + rules + " \n");
    EXPECT_EQ(run.output, startup_text() + "Command> Configuration items processed 1\nCommand> Rules processed 1, implicit "
                                           "0\nCommand> \n");
}
