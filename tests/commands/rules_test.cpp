// The rules and drules commands through the command shell.
#include "tests/rules/rules_support.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The prompt the shell prints before reading each command; the expected transcripts put it in
// front of every reply and once more for the closing command.
const std::string prompt = "Command> ";

TEST(RulesCommands, ReadAndShowInTheShell)
{
    session tested;
    // The second line's destination carries the suffix A, outside the SSID range 0..15, so the
    // reading reports line [2] and then fails as a whole.
    std::string bad = write_temp_file("bad.rul", "pass dst TEST\npass dst TEST-A\n");
    // In order: drules with nothing read, rules without a file name, the bad file, dr, r on the
    // golden file with the comma ending the name, an upper-case DRULES with extra words, and x to
    // leave.
    program_result run = run_shell_in_process("drules\n"
                                              "rules\n"
                                              "rules " +
                                              bad +
                                              "\n"
                                              "dr\n"
                                              "r " +
                                              golden_rules_path +
                                              ",ignored words\n"
                                              "DRULES extra words\n"
                                              "x\n",
                                              tested);
    EXPECT_EQ(run.status, 0);
    // After the failed reading, drules reports the implicit action as Pass rather than ?, so that
    // reading still changed what drules shows even though it failed.
    EXPECT_EQ(run.output, startup_text() + prompt + "No Rules are configured!  Implicit Rule Action is ?\n" + prompt +
                              "\a\aError: missing argument: file_name\n" + prompt + "\a\aError: " + bad +
                              "[2]: invalid SSID range [0..15]: A:\npass dst TEST-A\n"
                              "\a\aError: Rule processing failed\n" +
                              prompt + "No Rules are configured!  Implicit Rule Action is Pass\n" + prompt +
                              "Rules processed 15, implicit 2\n" + prompt + golden_rules_display + prompt);
}

// The file name is taken up to a comma or a tab, so it may hold blanks.
TEST(RulesCommands, FileNameWithBlanks)
{
    session tested;
    std::string path = write_temp_file("my rules.rul", "drop implicit\npass dst TEST-5\n");
    // The tab ends the first file name and "more" is dropped; the last rules names a file that
    // does not exist.
    program_result run = run_shell_in_process("rules " + path + "\tmore\ndrules\nrules " + path + "x\nx\n", tested);
    // The drop implicit line becomes row 0 and is not counted: the heading gives one rule plus the
    // implicit one.
    EXPECT_EQ(run.output, startup_text() + prompt + "Rules processed 1, implicit 1\n" + prompt +
                              "Rule count 1 plus Implicit\n\n#  Action Mods Command   Arguments\n"
                              "0  Drop        Implicit \n"
                              "1  Pass    40  destin    TEST-5   \n" +
                              prompt + "\a\aError: cannot open " + path + "x\n\a\aError: Rule processing failed\n" +
                              prompt);
}

// The real program, on the golden file.
TEST(RulesCommands, RealProgramReadsAndShowsTheGoldenFile)
{
    // The real program is ended with exit, where the in-process shell above used x.
    program_result run = run_brindlehost("rules " + golden_rules_path + "\ndrules\nexit\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
              startup_text() + prompt + "Rules processed 15, implicit 2\n" + prompt + golden_rules_display + prompt);
}

} // namespace
