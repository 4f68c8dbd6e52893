// The firmware update's progress line, its refusals before any device
// exchange, and the firmware command's arguments and confirmation.
#include "commands/command_table.h"
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/firmware_update.h"
#include "commands/session.h"
#include "serial/serial_port.h"

#include "tests/support/firmware_files.h"
#include "tests/support/console_capture.h"
#include "tests/support/environment.h"
#include "tests/support/line_peer.h"
#include "tests/support/program_run.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The instant fixed_clock reports; progress_at sets it, so the elapsed time in a progress line is
// exact rather than read from the wall clock.
int64_t fixed_now = 0;
int64_t fixed_clock()
{
    return fixed_now;
}

// The progress line drawn `elapsed` seconds after the start.
std::string progress_at(int64_t elapsed, int32_t sent, int32_t total)
{
    firmware_settings settings;
    // With the clock replaced, the console takes both the start and the later time from fixed_now.
    settings.timing.clock_seconds = fixed_clock;
    firmware_console console(settings);
    // The start is set before transfer_started and advanced only after it, so the line's elapsed
    // field is exactly `elapsed`.
    fixed_now = 1700000000;
    console.transfer_started();
    fixed_now += elapsed;
    // The capture begins after transfer_started, so only what record_accepted prints is returned.
    console_capture capture;
    console.record_accepted(sent, total);
    return capture.text();
}

// The bar of n equals signs that closes a progress line.
std::string bar(int n)
{
    return std::string(static_cast<size_t>(n), '=');
}

// A data record followed by an end-of-file record; the file passes the checks, so an update with
// it goes on to open the port.
const std::string sound_file_text = ":0400000001020304F2\n:00000001FF\n";

} // namespace

TEST(FirmwareProgress, LineHoldsElapsedTimeToCompletionPercentageAndBar)
{
    struct row {
        int64_t elapsed;
        int32_t sent;
        int32_t total;
        std::string line;
    };
    // Traced from the rows: the bar is the sent fraction of 59 rounded down (1 of 3 gives 59/3 =
    // 19.67, so 19), and the time to completion is elapsed × (total − sent) / sent (10 s × 2 / 1 =
    // 20 s; 7 s × 58 / 1 = 406 s). Nothing sent, or a total of zero, gives 0 s and 0.0 % with no
    // bar.
    const row rows[] = {
        {0, 0, 10, "\r  0s TTC   0s  0.0% "},
        {12, 5, 10, "\r 12s TTC  12s 50.0% " + bar(29)},
        {10, 1, 3, "\r 10s TTC  20s 33.3% " + bar(19)},
        {7, 1, 59, "\r  7s TTC 406s  1.7% " + bar(1)},
        {5, 0, 0, "\r  5s TTC   0s  0.0% "},
        // At 100 % the text is one character longer and loses its blank.
        {30, 10, 10, "\r 30s TTC   0s 100.0%" + bar(59)},
        // Four-digit times push the tail of the text out as well.
        {1234, 1, 2, "\r1234s TTC 1234s 50.0" + bar(29)},
        {999, 999, 1000, "\r999s TTC   1s 99.9% " + bar(58)},
    };
    // Each failure names its row's elapsed time and counts.
    for (const row &r : rows)
        EXPECT_EQ(progress_at(r.elapsed, r.sent, r.total), r.line)
            << r.elapsed << " s, " << r.sent << " of " << r.total;
}

TEST(FirmwareProgress, CountsAreTakenAsUnsigned)
{
    // -1 of -1 is 4294967295 of 4294967295: complete.
    EXPECT_EQ(progress_at(4, -1, -1), "\r  4s TTC   0s 100.0%" + bar(59));
}

TEST(Firmware, RefusesBeforeTouchingThePort)
{
    // A port that would fail to open if the update ever tried it.
    port_mapping com7(7, "/nonexistent/brindle-port");
    std::string bad = write_temp_file("bad type.hex", ":00000001FF\n\n:00000006FA\n");
    // A file holding only a comment line counts as empty and also draws the general file error.
    std::string empty = write_temp_file("comments.hex", "; nothing here\n");
    struct row {
        const char *file;
        firmware_result result;
        std::string output;
    };
    // Every row fails before the port is opened, so none reports the unopenable port; only the
    // missing name comes without the two bells.
    const row rows[] = {
        {nullptr, FIRMWARE_NO_FILE_NAME, "firmware: Error: param filename is invalid\n"},
        {"/nonexistent/fw.hex", FIRMWARE_CANNOT_OPEN, "\a\aError: cannot open /nonexistent/fw.hex\n"},
        {bad.c_str(), FIRMWARE_BAD_FILE,
         "\a\aError: invalid type (06) for line 3 in Firmware file!\n"
         "\a\aError: Firmware file has some kind of error!\n"},
        {empty.c_str(), FIRMWARE_BAD_FILE,
         "\a\aError: Firmware file is empty!\n\a\aError: Firmware file has some kind of error!\n"},
    };
    for (const row &r : rows) {
        // A fresh capture for each row, so each row's output is compared on its own.
        console_capture capture;
        EXPECT_EQ(update_firmware("COM7", r.file), r.result) << (r.file ? r.file : "(none)");
        EXPECT_EQ(capture.text(), r.output) << (r.file ? r.file : "(none)");
    }
}

TEST(Firmware, PortThatCannotBeOpenedGivesMinus5)
{
    port_mapping com7(7, "/nonexistent/brindle-port");
    // A file that passes the checks, so the update goes as far as opening the mapped port and
    // fails there.
    std::string good = write_temp_file("good.hex", sound_file_text);
    console_capture capture;
    EXPECT_EQ(update_firmware("COM7", good.c_str()), FIRMWARE_PORT_NOT_OPENED);
    std::string text = capture.text();
    // The text after the colon is the system's reason and varies, so only the start and the end of
    // the output are compared.
    EXPECT_EQ(text.rfind("\a\aError: cannot open COM port COM7: ", 0), 0u) << text;
    const std::string tail = "\a\aError: could not open COM port COM7\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // A port that never opened is never disconnected.
    EXPECT_EQ(text.find("Disconnected"), std::string::npos);
}

// The command's last question before an update, and its answer to a no.
const std::string question = "\a\aWARNING! This will alter the Brindlebox firmware!\nDo you want to continue (n or y)? [n]: ";
// Printed after the question when the answer does not begin with y.
const std::string not_updated = "Brindlebox Firmware will NOT be updated!\n";

TEST(FirmwareCommand, RefusalsAndAnswersThatDoNotUpdate)
{
    struct row {
        const char *what;
        std::string input;
        std::string output; // between the first prompt and the next
    };
    // The rows show that commas and tabs separate words as blanks do, that "f" selects this
    // command, that "com3" is taken as port 3, and that an answer with a leading blank, an empty
    // answer, or any word starting with n is a no.
    const row rows[] = {
        {"no port", "firmware\n", "\a\aError: missing arguments: com_port file_name\n"},
        {"only delimiters", "firmware , \t\n", "\a\aError: missing arguments: com_port file_name\n"},
        {"no file name", "firmware 3\n", "\a\aError: missing argument: file_name\n"},
        {"file name of delimiters", "firmware 3 ,\t\n", "\a\aError: missing argument: file_name\n"},
        {"bad port", "firmware 21 fw.hex\n", "\a\aError: invalid COM port number (1..20): 21\n"},
        {"port word of letters", "f port3 fw.hex\n", "\a\aError: invalid COM port number (1..20): port3\n"},
        {"answer n", "firmware 3 fw.hex\nn\n", question + not_updated},
        {"empty answer", "firmware com3 fw.hex\n\n", question + not_updated},
        {"answer yes with a blank first", "firmware 3 fw.hex\n y\n", question + not_updated},
        {"answer Nein", "firmware 3 fw.hex\nNein\n", question + not_updated},
    };
    for (const row &r : rows) {
        program_result result = run_shell_in_process(r.input + "exit\n");
        // The exit line ends the shell with no output after the last prompt.
        const std::string expected = startup_text() + "Command> " + r.output + "Command> ";
        EXPECT_EQ(result.output, expected) << r.what;
        EXPECT_EQ(result.status, 0) << r.what;
    }
}

TEST(FirmwareCommand, EndOfInputAtTheQuestionMeansNo)
{
    // With no exit line, the input ends at the question: the no answer follows a newline, and the
    // shell ends at the next prompt with status 1 rather than the 0 of the rows that end with
    // exit.
    program_result result = run_shell_in_process("firmware 3 fw.hex\n");
    EXPECT_EQ(result.output, startup_text() + "Command> " + question + "\n" + not_updated + "Command> \n");
    EXPECT_EQ(result.status, 1);
}

TEST(FirmwareCommand, RestOfALongAnswerIsTheNextCommandLine)
{
    // 39 characters fill the answer buffer; "quit" is read at the next prompt.
    const std::string answer = "n" + std::string(38, 'o');
    program_result result = run_shell_in_process("firmware 3 fw.hex\n" + answer + "quit\n");
    // The leftover "quit" is taken as a command and ends the shell with status 0.
    EXPECT_EQ(result.output, startup_text() + "Command> " + question + not_updated + "Command> ");
    EXPECT_EQ(result.status, 0);
}

TEST(FirmwareCommand, YesRunsTheUpdateWithTheFileNameAsTyped)
{
    // Printed after each update that fails, here always because of the file.
    const std::string failed = "Error: Firmware update failed!\n\tTry again!\n";
    struct row {
        std::string input;
        std::string output;
    };
    // An end record whose checksum byte is wrong.
    const std::string bad = write_temp_file("bad sum.hex", ":00000001FE\n");
    // The rows show that the file name keeps its inner blank and ends at a tab, that words after
    // it are ignored, and that "Yes" counts as yes.
    const row rows[] = {
        {"firmware 3 " + bad + "\ny\n", question +
                                            "\a\aError: checksum mismatch (0xff) for line 1 in Firmware file!\n"
                                            "\a\aError: Firmware file has some kind of error!\n" +
                                            failed},
        {"firmware 3 /nonexistent/fw image.hex\ny\n",
         question + "\a\aError: cannot open /nonexistent/fw image.hex\n" + failed},
        {"firmware 3,/nonexistent/fw image.hex\tignored\nYes\n",
         question + "\a\aError: cannot open /nonexistent/fw image.hex\n" + failed},
    };
    for (const row &r : rows) {
        program_result result = run_shell_in_process(r.input + "exit\n");
        EXPECT_EQ(result.output, startup_text() + "Command> " + r.output + "Command> ") << r.input;
    }
}

TEST(FirmwareCommand, RefusedWhileConnected)
{
    line_peer device;
    ASSERT_TRUE(device.ready());
    port_mapping com3(3, device.path());
    session work;
    port_fault fault{};
    // The session's port is open before the command runs, so the command sees a connection.
    work.port = serial_port::open("COM3", 19200, fault);
    ASSERT_TRUE(work.port.has_value()) << fault.text.data();
    console_capture console;
    // The words after the command name, as the shell would pass them to the action.
    char line[] = "3 fw.hex";
    command_words words(line);
    // As the shell runs it: the row's connection check, then the action.
    bool ambiguous = false;
    const command_entry *row = find_command("firmware", &ambiguous);
    ASSERT_NE(row, nullptr);
    // Because && short-circuits, the action runs only if the connection check lets it; either way
    // the command must not succeed.
    EXPECT_FALSE(connection_allows(*row, work) && row->action(work, words).succeeded);
    EXPECT_EQ(console.text(), "\a\aError: already Connected, Disconnect first!\n");
    // The refusal leaves the session's port open.
    EXPECT_TRUE(work.port.has_value());
    // Nothing may reach the device once the command is refused.
    EXPECT_EQ(device.read_until_quiet(200, 200), "") << "nothing reached the device";
}
