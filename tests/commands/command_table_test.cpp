// What the command table tells the shell of each command: the connection
// it needs, with the command's own refusal, checked before the command
// takes any of its words.
#include "commands/command_table.h"
#include "commands/session.h"
#include "serial/serial_port.h"
#include "tests/support/console_capture.h"
#include "tests/support/line_peer.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

const std::string NOT_CONNECTED = "\a\aError: not Connected!\n";

// Every command that cares about the connection, and what it says when
// the connection is not as it needs; every other row runs either way.
const std::map<std::string, std::pair<connection_need, std::string>> needs = {
    {"connect", {connection_need::disconnected, "\a\aError: already Connected!\n"}},
    {"firmware", {connection_need::disconnected, "\a\aError: already Connected, Disconnect first!\n"}},
    {"disconnect", {connection_need::connected, NOT_CONNECTED}},
    {"download", {connection_need::connected, NOT_CONNECTED}},
    {"serialtest", {connection_need::connected, NOT_CONNECTED}},
    {"baud", {connection_need::connected, "\a\aError: must be Connected before changing the Baud!\n"}},
};

// Connects the session, when state is 1, to a pseudo-terminal that no
// device answers on: the check looks only at whether the port is held.
void set_connection(session &work, line_peer &line, int32_t state)
{
    work.port.reset();
    if (state == 0)
        return;
    port_fault fault{};
    work.port = serial_port::open(line.path().c_str(), 19200, fault);
    ASSERT_TRUE(work.port.has_value()) << fault.text.data();
}

TEST(CommandTable, EveryRowsConnectionCheckUsesItsOwnRefusal)
{
    line_peer line;
    session work;
    for (const command_entry &row : command_table) {
        SCOPED_TRACE(row.name);
        const auto need = needs.find(row.name);
        const connection_need expected = need != needs.end() ? need->second.first : connection_need::any;
        EXPECT_EQ(row.connection, expected);
        for (int32_t state : {0, 1}) {
            set_connection(work, line, state);
            bool allowed = false;
            const std::string shown = capture_output([&] { allowed = connection_allows(row, work); });
            const bool refused = (expected == connection_need::connected && state == 0) ||
                                 (expected == connection_need::disconnected && state == 1);
            EXPECT_EQ(allowed, !refused) << "connected " << state;
            EXPECT_EQ(shown, refused ? need->second.second : "") << "connected " << state;
        }
    }
}

// The check comes before the words: a refused command says only its
// refusal, whatever its arguments, and a script ends there.
TEST(CommandTable, RefusalComesBeforeTheArguments)
{
    const struct {
        int32_t state;
        const char *line;
        std::string shown;
    } cases[] = {
        {0, "baud 99999", needs.at("baud").second},
        {0, "serialtest", NOT_CONNECTED},
        {0, "download extra words", NOT_CONNECTED},
        {1, "connect 99", needs.at("connect").second},
        {1, "firmware", needs.at("firmware").second},
    };
    line_peer line;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        session work;
        set_connection(work, line, c.state);
        const program_result run = run_shell_in_process(std::string(c.line) + "\n", work);
        EXPECT_EQ(run.output, startup_text() + "Command> " + c.shown + "Command> \n");
    }
}

} // namespace
