// --trace in the Windows build under Wine: the same record of the wire as
// the Linux build's, written as it happens.
#include "tests/support/process_io.h"
#include "tests/support/program_run.h"
#include "tests/support/sim_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/wine/wine_host.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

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
    EXPECT_TRUE(std::regex_search(text, std::regex("\\d write 10: 03 0a 76 65 72 73 69 6f 6e 0a  \\|..version.\\|\n"
                                                   " +[0-9.]+ wrote 10 in [0-9.]+ ms\n")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("close COM13\n +[0-9]+\\.[0-9]{4} end, exit status 0\n$"))) << text;
}

// The port that is the file the trace writes to, by its device's own
// path or by the port's: refused before a byte or a setting reaches it.
TEST(WindowsTrace, ThePortThatIsTheTraceFileIsRefused)
{
    REQUIRE_WINE();
    sim_device device;
    ASSERT_TRUE(device.started());
    for (const std::string &trace : {device.slave_path(), std::string("\\\\.\\COM14")}) {
        SCOPED_TRACE(trace);
        const program_result run =
            run_wine_host("", 14, device.slave_path(), 60, {"--trace", trace, "-e", "connect 14"});
        EXPECT_EQ(run.output, crlf("Connecting at 19200...\n\a\aError: cannot open COM port COM14: it is the file this "
                                   "run traces to (COM14: give --trace another file)\n\a\aError: could not open COM "
                                   "port COM14\n"));
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_EQ(device.received().find("version"), std::string::npos) << "none of the dialogue reached the device";
}

// Two runs on one file: the share modes refuse the second while the first
// holds it; NUL serves both.
TEST(WindowsTrace, AFileAnotherRunTracesToIsRefused)
{
    REQUIRE_WINE();
    temp_folder dir;
    struct row {
        std::string trace;
        std::string second_says;
        int second_status;
    };
    const std::string shared = dir.file("shared.trace");
    const std::vector<row> rows = {
        {shared,
         crlf("brindlehost: the trace file " + shared +
              " is held by another run for its trace (give each its "
              "own file)\n"),
         2},
        {"NUL", "", 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.trace);
        int in = -1;
        int out = -1;
        const int first = spawn_wine_host({"--trace", r.trace}, &in, &out);
        ASSERT_GT(first, 0);
        std::string shown;
        for (int i = 0; i < 600 && shown.find("Command> ") == std::string::npos && read_available(out, 100, shown);
             ++i) {
        }
        ASSERT_NE(shown.find("Command> "), std::string::npos) << shown;
        const program_result second = run_wine_host("", 0, "", 60, {"--trace", r.trace, "-e", "angles"}, true);
        EXPECT_EQ(second.status, r.second_status) << second.output;
        if (!r.second_says.empty()) {
            EXPECT_EQ(second.output, r.second_says);
        }
        close(in);
        close(out);
        wait_for_exit(first);
    }
    // The first run's record, whole: the second one wrote nothing there.
    const std::string first_record = read_file(shared);
    EXPECT_TRUE(std::regex_match(first_record, std::regex("# brindlehost [^\n]+\n +[0-9.]+ end, exit status [0-9]+\n")))
        << first_record;
}

} // namespace
