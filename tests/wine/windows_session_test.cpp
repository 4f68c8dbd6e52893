// Whole sessions of the Windows build under Wine, without a device: the
// same transcripts as the Linux build, with CR LF line ends (standard
// output is in text mode on Windows).
#include "tests/support/test_folder.h"
#include "tests/wine/wine_host.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace {

const std::string DATA = BRINDLE_TEST_DATA;

TEST(WindowsSession, StartupAndTheTwoExitStatuses)
{
    REQUIRE_WINE();
    program_result exited = run_wine_host("x\n");
    EXPECT_EQ(exited.output, crlf(startup_text() + "Command> "));
    EXPECT_EQ(exited.status, 0);
    // End of input without exit: status 1. Input lines ending in CR LF
    // read as the same commands.
    program_result ended = run_wine_host("zork\r\n");
    EXPECT_EQ(ended.output, crlf(startup_text() + "Command> \a\aError: unknown command: zork\nCommand> \n"));
    EXPECT_EQ(ended.status, 1);
}

TEST(WindowsSession, SameTranscriptsAsTheLinuxBuild)
{
    REQUIRE_WINE();
    const std::string refused = write_temp_file("windows-refused.cfg", "call AB1Z\nssid 3\nhostbaud 1234\n");
    const std::string long_line(600, 'a');
    const std::vector<std::string> inputs = {
        "help\nhelpme\nc\n.\n .\nangles\nx\n",
        long_line + "\nquit\n",
        "configure " + DATA + "/config/station.cfg\ndconfigure\nrules " + DATA + "/rules/golden.rul\ndrules\nexit\n",
        "configure " + DATA + "/config/path_edits.cfg\ndeditpath\ndconfigure\nexit\n",
        "configure " + DATA + "/config/position.cfg\ndconfigure\nx\n",
        "configure " + refused + "\ndconfigure\nrules /nonexistent/none.rul\nconfigure\nx\n",
        "connect\nconnect 21\nbaud 9600\ndownload\nserialtest 5\nfirmware\ndisconnect\nx\n",
        // Numbers beyond 32 bits are clamped alike, whatever the width of long.
        "connect 2 99999999999\nconnect 2 -99999999999\nconnect 2 0x7fffffffff\nserialtest 99999999999\nx\n",
    };
    std::vector<std::future<twin_run>> running;
    for (const std::string &input : inputs)
        running.push_back(std::async(std::launch::async, [input] { return run_both(input, 0, {}, false); }));
    for (size_t i = 0; i < inputs.size(); ++i) {
        twin_run run = running[i].get();
        ASSERT_GT(run.native.output.size(), startup_text().size()) << inputs[i];
        EXPECT_EQ(run.windows.output, crlf(run.native.output)) << inputs[i];
        EXPECT_EQ(run.windows.status, run.native.status) << inputs[i];
    }
}

} // namespace
