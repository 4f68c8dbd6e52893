// The example files shipped for newcomers must stay valid.
#include "tests/support/session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The shipped example configuration and rules are fed to the real program, which must accept them
// and end with status 0.
TEST(Examples, ConfigurationAndRulesReadWithoutError)
{
    const std::string folder = std::string(BRINDLE_TEST_DATA) + "/../../examples/";
    session_result r = run_brindlehost("configure " + folder + "station.cfg\nrules " + folder +
                                       "station.rul\nexit\n");
    EXPECT_EQ(r.status, 0);
    // These counts follow the example files' contents, so a change to those files means changing
    // them here.
    EXPECT_EQ(r.output, startup_text() + "Command> Configuration items processed 23\n"
                                         "Command> Rules processed 6, implicit 1\nCommand> ");
}

} // namespace
