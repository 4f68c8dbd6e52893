// The download command in this process, on a session connected over the
// real serial port to a pseudo-terminal whose other side the test plays
// as the device: its questions, its answers, and the connection after it.
#include "commands/command_table.h"
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/session.h"
#include "config/device_config.h"
#include "rules/rule_entry.h"
#include "serial/serial_port.h"
#include "tests/support/console_capture.h"
#include "tests/support/environment.h"
#include "tests/support/packet_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Both questions are compared byte for byte, including the two blanks in "Do you  want" in the
// rules question.
const char CONF_QUESTION[] = "\a\aWarning: Configuration file has not yet been processed!\n"
                             "Do you want to use the Default Configuration? (yes|no) [no]: ";
const char RULES_QUESTION[] = "\n\a\aWarning: Rules file has not yet been processed!\n"
                              "Do you  want to use the Implicit Rule only without specific rules?\n"
                              "(yes|no) [no]: ";
// A successful download ends with the device disconnected, and the tests check that the session's
// port is empty after it.
const char TRANSFERRED[] = "Downloading Configuration succeeded\nDownloading Rules succeeded\nDisconnected\n";
const char ABORTED[] = "\a\aDownload Aborted!\n";

// What one run of the command showed and returned.
struct download_run {
    std::string output;
    bool succeeded = false;
};

// Each test starts with the session open at 19200 on a pseudo-terminal whose other end the
// packet_device plays. COM7 is mapped to that end for the length of the test.
class DownloadCommand : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.ready());
        // The mapping must exist before open_at_19200 opens "COM7" through it.
        com7.emplace(7, peer.slave_path());
        ASSERT_TRUE(open_at_19200(work.port, "COM7"));
        // The scripted devices echo nothing: the echo's first byte is not
        // waited for the program's 500 ms (its take-up has tests of its own).
        work.timing.echo_first_byte_ms = 50;
    }
    void TearDown() override
    {
        // Teardown undoes setup in reverse: the device ends, then the port closes, then the COM7
        // mapping goes.
        peer.finish();
        work.port.reset();
        com7.reset();
    }

    // The download command with the operator's answers as its input, as
    // the shell runs it: its row's connection check, then its action.
    download_run download(const std::string &answers)
    {
        download_run result;
        console_capture console(answers);
        // The download command takes no words, so it is given an empty line.
        char line[] = "";
        command_words words(line);
        bool ambiguous = false;
        const command_entry *row = find_command("download", &ambiguous);
        // The && chain stops at the first failure, so a refused connection check skips the action
        // just as the shell would.
        result.succeeded = row != nullptr && connection_allows(*row, work) && row->action(work, words).succeeded;
        result.output = console.text();
        return result;
    }

    packet_device peer;
    std::optional<port_mapping> com7;
    session work;
};

TEST_F(DownloadCommand, AsksOnlyAboutWhatWasNotRead)
{
    struct row {
        int config_read;
        int rules_read;
        const char *answers;
        std::string shown;
    } rows[] = {
        {1, 1, "", ""},
        {0, 1, "y\n", CONF_QUESTION},
        {1, 0, "Y\n", RULES_QUESTION},
        {0, 0, "yes\nYup\n", std::string(CONF_QUESTION) + RULES_QUESTION},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.answers);
        // Each row needs a new line because a successful download leaves work.port empty, as the
        // last check of the row shows.
        packet_line line(8, work.port);
        ASSERT_TRUE(line.opened());
        line.device.start(always_ack, true);
        work.config_processed = r.config_read != 0;
        work.rules_processed = r.rules_read != 0;

        const download_run run = download(r.answers);
        line.device.finish();

        EXPECT_EQ(run.output, r.shown + TRANSFERRED);
        EXPECT_TRUE(run.succeeded);
        EXPECT_EQ(line.device.command, "download\n");
        // The device accepts 19 packets in every row, whatever questions were asked before the
        // transfer.
        EXPECT_EQ(line.device.accepted.size(), 19u);
        EXPECT_FALSE(work.port.has_value());
    }
}

TEST_F(DownloadCommand, AnythingButALeadingYAbortsAndKeepsTheConnection)
{
    struct row {
        const char *answers;
        std::string shown;
    } rows[] = {
        {"n\n", std::string(CONF_QUESTION) + ABORTED},
        {"\n", std::string(CONF_QUESTION) + ABORTED},
        {" y\n", std::string(CONF_QUESTION) + ABORTED},
        {"no way\n", std::string(CONF_QUESTION) + ABORTED},
        {"y\nn\n", std::string(CONF_QUESTION) + RULES_QUESTION + ABORTED},
        {"y\n ye\n", std::string(CONF_QUESTION) + RULES_QUESTION + ABORTED},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.answers);
        const download_run run = download(r.answers);
        EXPECT_EQ(run.output, r.shown);
        EXPECT_FALSE(run.succeeded);
        // An abort happens before anything is written, so the connection stays open.
        EXPECT_TRUE(work.port.has_value());
    }
    EXPECT_EQ(peer.pending(200), "") << "nothing reached the device";
}

TEST_F(DownloadCommand, EndOfInputAtAQuestionAborts)
{
    const download_run first = download("");
    // End of input at a question prints a line end and then aborts, just as a "no" answer would.
    EXPECT_EQ(first.output, std::string(CONF_QUESTION) + "\n" + ABORTED);
    EXPECT_FALSE(first.succeeded);

    // A yes to the first question followed by end of input at the second aborts there.
    const download_run second = download("yes\n");
    EXPECT_EQ(second.output, std::string(CONF_QUESTION) + RULES_QUESTION + "\n" + ABORTED);
    EXPECT_TRUE(work.port.has_value());
}

TEST_F(DownloadCommand, AfterAnAbortedDownloadItAsksAgain)
{
    peer.start(always_ack, true);
    // The abort leaves both processed flags unchanged, so the next run asks both questions again.
    const download_run aborted = download("n\n");
    const download_run again = download("y\ny\n");
    peer.finish();
    EXPECT_EQ(aborted.output, std::string(CONF_QUESTION) + ABORTED);
    EXPECT_EQ(again.output, std::string(CONF_QUESTION) + RULES_QUESTION + TRANSFERRED);
    EXPECT_EQ(peer.command, "download\n");
    EXPECT_EQ(peer.accepted.size(), 19u);
}

TEST_F(DownloadCommand, FailedCommandWriteStopsAndKeepsTheConnection)
{
    // The device goes from under the connection: the write fails.
    std::optional<packet_device> gone(std::in_place);
    ASSERT_TRUE(gone->ready());
    port_mapping com8(8, gone->slave_path());
    ASSERT_TRUE(open_at_19200(work.port, "COM8"));
    // The device goes away after the port has opened, so the command write finds no reader.
    gone.reset();
    work.config_processed = true;
    work.rules_processed = true;
    const download_run run = download("");
    // 9 is the length of "download\n". The system error text in the middle of the message is not
    // fixed, so only the head and tail are compared.
    const std::string head = "\a\aError: wrote 0 of 9, got error on port COM8: ";
    const std::string tail = "\n\a\aError: wrote Download command, got error on port COM8\n";
    ASSERT_GE(run.output.size(), head.size() + tail.size()) << run.output;
    EXPECT_EQ(run.output.substr(0, head.size()), head);
    EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
    EXPECT_EQ(run.output.find("Disconnected"), std::string::npos);
    EXPECT_TRUE(work.port.has_value());
}

TEST_F(DownloadCommand, NotConnectedSendsNothing)
{
    work.port.reset();
    work.config_processed = true;
    work.rules_processed = true;
    // Both files count as processed, so no question is asked. The connection check alone produces
    // the output.
    const download_run run = download("");
    EXPECT_EQ(run.output, "\a\aError: not Connected!\n");
    EXPECT_FALSE(run.succeeded);
    EXPECT_EQ(peer.pending(200), "");
}

} // namespace
