// The three commands that read files take regular files of a sensible
// size only: a device that never ends, a pipe without a writer, a folder
// or a huge file is refused at once, as a file that cannot be opened.
#include "tests/support/program_run.h"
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
        program_result run = run_brindlehost(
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
    program_result run = run_brindlehost("configure " + right_size + "\n");
    EXPECT_EQ(run.output, startup_text() + "Command> Configuration items processed 0\nCommand> \n");
}

// Names that end in blanks no file has: the blanks are left off, as on
// Windows, for every command that reads a file.
TEST(InputFiles, TrailingBlanksOfANameThatNoFileHasAreLeftOff)
{
    const std::string config = write_temp_file("station.cfg", "ssid 5\n");
    const std::string rules = write_temp_file("station.rul", "pass dst TEST\n");
    program_result run = run_brindlehost("configure " + config + "  \nrules " + rules + " \n");
    EXPECT_EQ(run.output, startup_text() + "Command> Configuration items processed 1\nCommand> Rules processed 1, implicit "
                                           "0\nCommand> \n");
}

// A NUL ends a line for both readers: behind it a tail of NULs and blanks
// (what a crash leaves of a file) reads as before, but anything else would
// be cut off a value bound for the device without a word, so the line is
// refused, shown whole, at its real number.
TEST(InputFiles, ANulWithMoreBehindItRefusesTheLine)
{
    struct row {
        const char *command; // configure or rules
        std::string text;
        std::string result; // what follows the command's prompt; @ stands for the file name
    };
    const std::string conf_failed = "\a\aError: Configuration processing failed\n";
    const std::string rules_failed = "\a\aError: Rule processing failed\n";
    const row rows[] = {
        {"configure", std::string("call N0\0CALL\n", 13),
         "\a\aError: @[1]: control character \\x00 in the line: call N0\\x00CALL\n" + conf_failed},
        {"configure", std::string("ssid 1\ncontrolcall N0\0XX-15\n", 28),
         "\a\aError: @[2]: control character \\x00 in the line: controlcall N0\\x00XX-15\n" + conf_failed},
        {"configure", std::string("digipath WIDE1\0-1,WIDE2-1\n", 26),
         "\a\aError: @[1]: control character \\x00 in the line: digipath WIDE1\\x00-1,WIDE2-1\n" + conf_failed},
        {"configure", std::string("bcomment 73 # de\0N0CALL\r\n", 25),
         "\a\aError: @[1]: control character \\x00 in the line: bcomment 73 # de\\x00N0CALL\n" + conf_failed},
        {"rules", std::string("pass src N0\0CALL\n", 17),
         "\a\aError: @[1]: control character \\x00 in the line:\npass src N0\\x00CALL\n" + rules_failed},
        {"rules", std::string("# digis\ndrop digi 1 WIDE\0X\n", 27),
         "\a\aError: @[2]: control character \\x00 in the line:\ndrop digi 1 WIDE\\x00X\n" + rules_failed},
        // Zero-filled tails, within a line and after the last one.
        {"configure", std::string("call N0\0\0 \t\0\nssid 3\n", 20) + std::string(300, '\0'),
         "Configuration items processed 2\n"},
        {"rules", std::string("pass src N0\0 \0\r\n", 16) + std::string(300, '\0'), "Rules processed 1, implicit 0\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        const std::string path = write_temp_file("nul.txt", r.text);
        std::string result = r.result;
        if (const size_t at = result.find('@'); at != std::string::npos)
            result.replace(at, 1, path);
        const program_result run = run_brindlehost(std::string(r.command) + " " + path + "\n");
        EXPECT_EQ(run.output, startup_text() + "Command> " + result + "Command> \n");
    }
}
