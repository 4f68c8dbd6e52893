// The file --trace writes to is never taken for the port: the record
// would go onto the wire and the dialogue into the record. The refusal
// comes before the port's first setting or byte; what reached the file
// before any port was named is the record's own.
#include "tests/serial/line_probe.h"
#include "tests/support/program_run.h"
#include "tests/support/sim_runner.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

const std::string REFUSED = "Connecting at 19200...\n\a\aError: cannot open COM port COM1: it is the file this run "
                            "traces to (COM1 stands for ";

TEST(TracePort, ThePortThatIsTheTraceFileIsRefused)
{
    temp_folder dir;
    struct row {
        const char *what;
        std::string port;  // BRINDLE_COM1
        std::string trace; // --trace
    };
    sim_device device({"--link", dir.file("com7")});
    ASSERT_TRUE(device.started());
    const std::vector<row> rows = {
        {"the same link", dir.file("com7"), dir.file("com7")},
        {"the link and the node it names", dir.file("com7"), device.slave_path()},
    };
    const line_settings found = read_line_settings(device.slave_path());
    ASSERT_TRUE(found.ok);
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const program_result run = run_shell(
            "BRINDLE_COM1=" + r.port + " " + BRINDLEHOST_PATH + " --trace " + r.trace + " -e 'connect 1' 2>&1", 30);
        EXPECT_EQ(run.output, REFUSED + r.port +
                                  ", as BRINDLE_COM1 says; give --trace another file)\n\a\aError: could not open COM "
                                  "port COM1\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(read_line_settings(device.slave_path()), found);
    }
    // Only the records' own lines reached the device: none of the dialogue.
    const std::string received = device.received();
    EXPECT_TRUE(received.starts_with("# brindlehost ")) << received;
    EXPECT_EQ(received.find("version"), std::string::npos) << received;

    // A file given as the port, held by the record's lock: said as such,
    // not as a port in use.
    const std::string file = dir.file("wire.txt");
    const program_result run =
        run_shell("BRINDLE_COM1=" + file + " " + BRINDLEHOST_PATH + " --trace " + file + " -e 'connect 1' 2>&1", 30);
    EXPECT_EQ(run.output, REFUSED + file +
                              ", as BRINDLE_COM1 says; give --trace another file)\n\a\aError: could not open COM "
                              "port COM1\n");
    EXPECT_EQ(run.status, 1);
}

// The emulator on a line it is given refuses that line as its record.
TEST(TracePort, TheEmulatorsLineThatIsItsTraceFileIsRefused)
{
    sim_device device;
    ASSERT_TRUE(device.started());
    const std::string line = device.slave_path();
    const line_settings found = read_line_settings(line);
    ASSERT_TRUE(found.ok);
    const program_result run =
        run_shell(std::string(BRINDLESIM_PATH) + " --device " + line + " --trace " + line + " 2>&1", 20);
    EXPECT_EQ(run.output, "brindlesim: " + line + " is the file this run traces to (give --trace another file)\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(read_line_settings(line), found);
}

} // namespace
