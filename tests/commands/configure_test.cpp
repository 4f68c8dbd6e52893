// The configure, dconfigure and deditpath commands through the shell.
#include "commands/session.h"
#include "config/displays.h"
#include "tests/config/config_fixture.h"
#include "tests/support/test_folder.h"

#include <string>
#include <unistd.h>

namespace {

// What a session prints: start-up, the prompts around the commands'
// output, and the line end at the end of input.
std::string session_text(const std::string &commands_output)
{
    return startup_text() + "Command> " + commands_output + "Command> \n";
}

// The file name holds a blank, and each line must still read the same file. The name runs up to a
// comma or a tab. The command word may be abbreviated, in capitals or followed by a tab.
TEST(ConfigureCommand, FileNamesMayHoldBlanksAndEndAtCommaOrTab)
{
    session tested;
    std::string path = write_temp_file("my file.cfg", "ssid 3\ncall ab1z\n");
    for (const std::string &line :
         {"configure " + path, "configure " + path + ",b", "conf " + path + "\tjunk", "CONFIGURE\t" + path}) {
        SCOPED_TRACE(line);
        // Cleared before each line, so the check below shows that this line set it again.
        tested.config_processed = 0;
        program_result s = run_shell_in_process(line + "\n", tested);
        // Two items, one for the ssid line and one for the call line.
        EXPECT_EQ(s.output, session_text("Configuration items processed 2\n"));
        EXPECT_EQ(tested.config.ssid, 3);
        EXPECT_EQ(tested.config_processed, 1);
    }
}

TEST(ConfigureCommand, BlanksAfterTheFirstOneBelongToTheName)
{
    session tested;
    write_temp_file(" lead.cfg", "ssid 4\n");
    // The file name is relative, so the shell runs in the test folder. The old folder is restored
    // before any expectation is checked.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(test_folder().c_str()), 0);
    // The first line has two blanks after the word. Only the first one separates, so " lead.cfg"
    // is opened. The second line, with one blank, asks for "lead.cfg", which does not exist.
    program_result s = run_shell_in_process("configure  lead.cfg\nconfigure lead.cfg\n", tested);
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(s.output, startup_text() + "Command> Configuration items processed 1\n"
                                         "Command> \a\aError: cannot open lead.cfg\n"
                                         "\a\aError: Configuration processing failed\n"
                                         "Command> \n");
}

TEST(ConfigureCommand, MissingNameAndFailedReadings)
{
    session tested;
    std::string bad = write_temp_file("bad.cfg", "ssid 3\nwidemax 9\n");
    // The second line holds only separators, which leave the name missing just as no word does.
    // The third reads a file whose second line sets widemax to 9, outside 1 to 6.
    program_result s = run_shell_in_process("configure\nconfigure ,\t,\nconfigure " + bad + "\n", tested);
    EXPECT_EQ(s.output, startup_text() +
                            "Command> \a\aError: missing argument: file_name\n"
                            "Command> \a\aError: missing argument: file_name\n"
                            "Command> \a\aError: " +
                            bad +
                            "[2]: invalid n argument range [1..6]: 9: widemax 9\n"
                            "\a\aError: Configuration processing failed\n"
                            "Command> \n");
    // After these failed configures, the run ends with status 1.
    EXPECT_EQ(s.status, 1);
}

// What one session read stays in it: another shows the defaults.
TEST(ConfigureCommand, EachSessionKeepsItsOwnImage)
{
    // Both sessions run in this process. Reading the file into the first must leave the second's
    // image, digipath count and processed flag at their defaults.
    const std::string path = write_temp_file("own.cfg", "ssid 7\ndigipath wide1-1\n");
    session first;
    session second;
    run_shell_in_process("configure " + path + "\n", first);
    const program_result shown = run_shell_in_process("dconfigure\n", second);
    EXPECT_EQ(first.config.ssid, 7);
    EXPECT_EQ(first.digi_path_count, 1);
    EXPECT_TRUE(first.config_processed);
    EXPECT_EQ(second.config.ssid, 0);
    EXPECT_EQ(second.digi_path_count, 0);
    EXPECT_FALSE(second.config_processed);
    // The expected display comes from calling dconfigure on default_config with no digipaths, so
    // the check follows the display's format instead of fixing it here.
    EXPECT_EQ(shown.output, session_text(capture_output([] { dconfigure(default_config, 0); })));
}

TEST(ConfigureCommand, WholeSessionInTheRealProgram)
{
    // Five items: call, ssid, a two-hop digipath, one substitution and one delete rule. That is
    // the count on the first line of output.
    std::string path = write_temp_file("session.cfg", "call n0call\nssid 2\ndigipath wide1-1,wide2-1\n"
                                                      "substitutepath 1 WIDE1-1 1 AB1Z-1,WIDE2-1\n"
                                                      "deletepath * * *\n");
    // The built program runs here. "dc extra words" shows that dconfigure ignores extra words, and
    // "de" selects deditpath.
    program_result s = run_brindlehost("configure " + path + "\ndc extra words\nde\nexit\n");
    EXPECT_EQ(s.status, 0);
    // Each table size is its maximum times its entry size: 8 × 77 = 616 and 8 × 12 = 96. The text
    // ends at a bare prompt because exit ends the run without the line end printed at end of
    // input.
    EXPECT_EQ(s.output, startup_text() + "Command> Configuration items processed 5\n"
                                         "Command> " + defaults_display("N0CALL", 2, "[2]: WIDE1-1,WIDE2-1", "Pass") +
                                         "Command> Path Substitution: Count  1, Max  8, Entry size 77, Table size 616\n"
                                         "Path Delete:       Count  1, Max  8, Entry size 12, Table size  96\n"
                                         "#  Type MIndx Match      AIndx Substitution Digi Path\n"
                                         "\n"
                                         "1   Sub   1   WIDE1-1      1   AB1Z-1,WIDE2-1\n"
                                         "2   Del   *   *            *\n"
                                         "Command> ");
}

} // namespace
