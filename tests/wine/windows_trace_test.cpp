// --trace in the Windows build under Wine: the same record of the wire as
// the Linux build's, written as it happens.
#include "tests/support/program_run.h"
#include "tests/support/sim_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/wine/wine_host.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(WindowsTrace, RecordsTheVersionDialogue)
{
    REQUIRE_WINE();
    sim_device device;
    ASSERT_TRUE(device.started());
    temp_folder dir;
    const std::string trace = dir.file("host.trace");
    const program_result run = run_wine_host("", 13, device.slave_path(), 180, {"--trace", trace, "-e", "connect 13"});
    EXPECT_EQ(run.output, crlf("Connecting at 19200...\n\aConnected at 19200\n"));
    EXPECT_EQ(run.status, 0);
    const std::string text = read_file(trace);
    EXPECT_TRUE(std::regex_search(text, std::regex("^# brindlehost Version [0-9.]+[a-z]? trace; the run began at "
                                                   "monotonic [0-9]+\\.[0-9]{6} s\n")))
        << text;
    EXPECT_TRUE(
        std::regex_search(text, std::regex("\n +[0-9]+\\.[0-9]{4} open COM13 \\(\\\\\\\\\\.\\\\COM13\\) at 19200: "
                                           "8N1, no flow control\n")))
        << text;
    EXPECT_NE(text.find(" write 10 in "), std::string::npos) << text;
    EXPECT_NE(text.find(": 03 0a 76 65 72 73 69 6f 6e 0a  |..version.|\n"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("close COM13\n +[0-9]+\\.[0-9]{4} end, exit status 0\n$"))) << text;
}

} // namespace
