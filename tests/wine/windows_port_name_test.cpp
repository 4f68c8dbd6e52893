// The system's own name of a port, \\.\COMn, in the Windows build under
// Wine: the way to a port above COM20, which the number form refuses.
#include "tests/support/sim_runner.h"
#include "tests/wine/wine_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindowsPortName, APortAboveTwentyIsReachedAndListedByItsSystemName)
{
    REQUIRE_WINE();
    sim_device device;
    ASSERT_TRUE(device.started());
    const program_result run =
        run_wine_host("connect \\\\.\\COM23\ndisconnect\nconnect 23\nexit\n", 23, device.slave_path());
    EXPECT_EQ(run.output, crlf(startup_text() + "Command> Connecting at 19200...\n\aConnected at 19200\n"
                                                "Command> Disconnected\n"
                                                "Command> \a\aError: invalid COM port number (1..20): 23\n"
                                                "Command> "));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(device.received(), std::string("\x03\nversion\n"));

    const program_result listed = run_wine_host("", 23, device.slave_path(), 180, {"--list-ports"});
    EXPECT_NE(listed.output.find("\\\\.\\COM23\r\n"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("COM2\r\n"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("\nCOM23\r\n"), std::string::npos) << listed.output;
}

} // namespace
