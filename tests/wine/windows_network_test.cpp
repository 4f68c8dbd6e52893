// The Windows build under Wine on a network serial port served by Debian's
// ser2net, the emulator at the end of the wire behind it: the session says
// what the Linux build says on its own such port (CR LF at the line ends)
// and the device receives the same bytes.
#include "tests/support/served_device.h"
#include "tests/wine/wine_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using WindowsNetwork = ser2net_test;

const std::string EXAMPLES = std::string(BRINDLE_SOURCE_DIR) + "/examples";

struct network_run {
    program_result host;
    std::string received;
    std::string name; // the port's network name
};

template <typename Run>
network_run run_on_network(Run run)
{
    network_run result;
    served_device served({.way = route::rfc2217});
    EXPECT_TRUE(served.ready()) << served.failure();
    if (!served.ready())
        return result;
    result.name = served.port_name();
    const std::string input = "configure " + EXAMPLES + "/station.cfg\nrules " + EXAMPLES + "/station.rul\nconnect " +
                              result.name + "\nserialtest 1\ndownload\nexit\n";
    result.host = run(input);
    result.received = served.device.received();
    return result;
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(WindowsNetwork, ConnectsAndDownloadsThroughSer2net)
{
    REQUIRE_WINE();
    const network_run native = run_on_network([](const std::string &input) { return run_brindlehost(input); });
    const network_run windows = run_on_network([](const std::string &input) { return run_wine_host(input); });
    ASSERT_NE(native.host.output.find("Downloading Rules succeeded\n"), std::string::npos) << native.host.output;
    EXPECT_EQ(windows.host.output, crlf(replaced(native.host.output, native.name, windows.name)));
    EXPECT_EQ(windows.host.status, 0);
    EXPECT_TRUE(windows.received == native.received) << "the devices received other bytes";
}

} // namespace
