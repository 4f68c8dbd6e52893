// connect, disconnect and baud against the device emulator: exact
// transcripts of the real utility and the exact bytes the device received.
#include "tests/support/connect_faults.h"
#include "tests/support/device_runs.h"
#include "tests/support/live_session.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

// A successful connect at the default 19200, including the bell printed before "Connected".
const std::string CONNECTED_19200 = "Command> Connecting at 19200...\n\aConnected at 19200\n";

TEST(Connect, DefaultSpeedThenDisconnect)
{
    // The second disconnect finds no port held and prints the not-connected refusal.
    device_run run = run_with_device({"--speed", "19200"}, "connect 1\ndisconnect\ndisconnect\nexit\n");
    // An empty slave path means the emulator never gave the program a line to open.
    ASSERT_FALSE(run.slave.empty());
    EXPECT_EQ(run.host.output, transcript(CONNECTED_19200 + "Command> Disconnected\n"
                                                            "Command> \a\aError: not Connected!\n"
                                                            "Command> "));
    EXPECT_EQ(run.host.status, 0);
    // Only the version request reaches the device, so disconnect writes nothing to it.
    EXPECT_EQ(run.received, VERSION_REQUEST);
}

TEST(Connect, TypedSpeedInEveryWordForm)
{
    // The device answers only at 9600, so a connect that left the line at
    // another speed fails.
    std::vector<device_case> cases;
    // Port and speed are separated by a blank, a comma or a tab. "com1" and "1" name the same
    // port.
    for (const char *line : {"connect com1 9600\n", "connect 1,9600\n", "connect\t1\t9600\n"})
        cases.push_back({{"--speed", "9600"}, std::string(line) + "exit\n"});
    std::vector<device_run> runs = run_with_devices(cases);
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].host.output, transcript("Command> Connecting at 9600...\n\aConnected at 9600\nCommand> "))
            << cases[i].input;
        EXPECT_EQ(runs[i].received, VERSION_REQUEST) << cases[i].input;
    }
}

TEST(Connect, DefaultSpeedComesFromTheGpsSettings)
{
    std::string config = write_temp_file("connect-gps.cfg", "havegps y\ngps 4800\n");
    // No speed is typed, so connect takes 4800 from the gps line of the file read just before.
    // Only an emulator answering at 4800 can let it succeed.
    device_run run = run_with_device({"--speed", "4800"}, "configure " + config + "\nconnect 1\nexit\n");
    EXPECT_EQ(run.host.output, transcript("Command> Configuration items processed 2\n"
                                          "Command> Connecting at 4800...\n\aConnected at 4800\nCommand> "));
    EXPECT_EQ(run.received, VERSION_REQUEST);
}

TEST(Connect, VersionsFromTheMinimumOnPass)
{
    // One-digit minors count in tenths; a version without "." has minor 0.
    // Blanks before either number are skipped.
    const std::vector<std::string> versions = {"2.83", "2.9", "3.0", "2.100", "3", " 2. 90"};
    std::vector<device_case> cases;
    for (const std::string &v : versions)
        cases.push_back({{"--version", v}, "connect 1\nexit\n"});
    std::vector<device_run> runs = run_with_devices(cases);
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].host.output, transcript(CONNECTED_19200 + "Command> ")) << versions[i];
}

TEST(Connect, VersionsBelowTheMinimumAreRefusedWithTheVersionSeen)
{
    struct version_case {
        const char *version;
        const char *reported;
    };
    // The second string is how the program prints the version it saw. "2.8" becomes 2.80 because a
    // one-digit minor counts in tenths, and "2" becomes 2.0.
    const std::vector<version_case> table = {
        {"2.8", "2.80"}, {"2.82", "2.82"}, {"1.99", "1.99"}, {"2", "2.0"}, {"0.95", "0.95"},
    };
    std::vector<device_case> cases;
    for (const version_case &v : table)
        cases.push_back({{"--version", v.version}, "connect 1\ndisconnect\nexit\n"});
    std::vector<device_run> runs = run_with_devices(cases);
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].host.output, transcript(std::string("Command> Connecting at 19200...\n"
                                                              "\n\a\aError: received Brindlebox version ") +
                                                  table[i].reported +
                                                  " but minimal is 2.83!\n"
                                                  "Command> \a\aError: not Connected!\nCommand> "))
            << table[i].version;
        EXPECT_EQ(runs[i].received, VERSION_REQUEST) << table[i].version;
    }
}

TEST(Connect, RepliesWithoutProductOrVersionAreRefusedWithTheirMessage)
{
    std::vector<device_case> cases;
    for (const connect_fault &fault : CONNECT_FAULTS)
        cases.push_back({fault.options, "connect 1\ndisconnect\nexit\n"});
    const std::vector<device_run> runs = run_with_devices(cases);
    const std::string after = "Command> \a\aError: not Connected!\nCommand> ";
    for (size_t i = 0; i < runs.size(); ++i) {
        const connect_fault &fault = CONNECT_FAULTS[i];
        // A fault whose result is CONNECT_NO_VERSION gets the version message. Every other fault
        // gets the missing-prompt message, the expected name and a dump of the reply.
        const std::string message =
            fault.result == CONNECT_NO_VERSION
                ? "\n\a\aError: did not receive the Brindlebox version (minimum 2.83)!\n"
                : "\n\a\aError: did not receive the Brindlebox prompt!\nExpected: Brindlebox\n" +
                      reply_dump(fault.reply);
        EXPECT_EQ(runs[i].host.output, transcript("Command> Connecting at 19200...\n" + message + after))
            << fault.options[0];
        EXPECT_EQ(runs[i].received, VERSION_REQUEST) << fault.options[0];
    }
}

TEST(Connect, OnlyTheFirst200BytesOfTheReplyCount)
{
    // Bytes above 0x7F read as '#'. 100 of them leave the product name
    // within the 200 bytes read; 190 push it out, and the dump shows the
    // 200 bytes as they were checked.
    std::vector<device_run> runs = run_with_devices({
        {{"--noise", "100"}, "connect 1\nexit\n"},
        {{"--noise", "190"}, "connect 1\nexit\n"},
    });
    EXPECT_EQ(runs[0].host.output, transcript(CONNECTED_19200 + "Command> "));
    // The 200 bytes as checked: the 17 bytes of "\nBrindl> version\n" and 183 noise bytes shown as
    // '#', since 17 + 183 = 200.
    const std::string checked = "\nBrindl> version\n" + std::string(183, '#');
    EXPECT_EQ(runs[1].host.output, transcript("Command> Connecting at 19200...\n"
                                              "\n\a\aError: did not receive the Brindlebox prompt!\n"
                                              "Expected: Brindlebox\n" +
                                              reply_dump(checked) + "Command> "));
}

TEST(Connect, PortsThatCannotBeOpenedOrSetUpAreRefusedWithTheReason)
{
    std::string plain_file = write_temp_file("not-a-tty", "text\n");
    // BRINDLE_COMn gives the path that COMn opens. COM5 names a missing device. COM6 names a plain
    // file, which opens but fails the serial settings query with ENOTTY.
    program_result run = run_brindlehost("connect 5\nconnect 6\ndisconnect\nexit\n",
                                         {{"BRINDLE_COM5", "/nonexistent/ttyX"}, {"BRINDLE_COM6", plain_file}});
    EXPECT_EQ(run.output,
              transcript("Command> Connecting at 19200...\n"
                         "\a\aError: cannot open COM port COM5: No such file or directory "
                         "(COM5 stands for /nonexistent/ttyX, as BRINDLE_COM5 says, and that device is missing)\n"
                         "\a\aError: could not open COM port COM5\n"
                         "Command> Connecting at 19200...\n"
                         "\a\aError: could not get comm properties for port COM6: Inappropriate ioctl for device (" +
                         plain_file +
                         " is not a serial device)\n"
                         "\a\aError: could not open COM port COM6\n"
                         "Command> \a\aError: not Connected!\n"
                         "Command> "));
}

TEST(Connect, WhileConnectedChangesNothing)
{
    // Any held port makes connect refuse, even one naming another port. Neither refusal touches
    // the device, which still got only one version request.
    device_run run = run_with_device({}, "connect 1\nconnect 1\nconnect 2\ndisconnect\nexit\n");
    EXPECT_EQ(run.host.output, transcript(CONNECTED_19200 + "Command> \a\aError: already Connected!\n"
                                                            "Command> \a\aError: already Connected!\n"
                                                            "Command> Disconnected\nCommand> "));
    EXPECT_EQ(run.received, VERSION_REQUEST);
}

TEST(Connect, ArgumentRefusalsOpenNothing)
{
    // None of these opens a port. 21 is outside 1..20, and 115200 is not an accepted rate. "abc"
    // reads as 0 and is refused as a rate. Input ends without exit, hence the final line end.
    program_result run = run_shell_in_process("connect\nconnect 21\nconnect 3 115200\nconnect 3 abc\n");
    EXPECT_EQ(run.output, transcript("Command> \a\aError: missing argument: com_port\n"
                                     "Command> \a\aError: invalid COM port number (1..20): 21\n"
                                     "Command> \a\aError: invalid baud rate: 115200\n"
                                     "Command> \a\aError: invalid baud rate: 0\n"
                                     "Command> \n"));
}

TEST(Connect, ChatterIsDrainedBeforeTheVersionRequest)
{
    // Without the drain, the 200-byte reply would fill with chatter and
    // hold no product name.
    device_run run = run_with_device({"--chatter", "700"}, "connect 1\nexit\n");
    EXPECT_EQ(run.host.output, transcript(CONNECTED_19200 + "Command> "));
    EXPECT_EQ(run.received, VERSION_REQUEST);
}

TEST(Connect, NulBytesFromTheDeviceNeverReachTheChecks)
{
    // The device puts a 0x00 before every byte it sends: the product name,
    // the prompt after a change of speed and every echo must still match.
    // The program's whole reply windows are waited out by the runs of the
    // program above; here they are shorter, in this process, and the new
    // speed is one whose reads get no time added for each byte they ask for.
    device_run run = run_in_process_with_device({"--nul"}, "connect 1\nbaud 38400\nserialtest 1\nexit\n");
    // Every expected text here is the same as without the 0x00 bytes. The nulls must be dropped
    // before the product name, the prompt and the serial test echo are compared.
    EXPECT_EQ(run.host.output, transcript(CONNECTED_19200 + "Command> Connecting at 38400...\n\aConnected at 38400\n"
                                                            "Command> .\nSerial test passed: wrote 63 characters\n"
                                                            "Command> "));
    EXPECT_EQ(run.host.status, 0);
    // The bytes the device got, in order: the version request, the host line for the new speed, a
    // bare line end after it, the serialtest command, the test pattern and a single 0x03 byte.
    EXPECT_EQ(run.received,
              VERSION_REQUEST + "host 38400\n" + "\n" + "serialtest\n" + serialtest_pattern(1) + "\x03");
}

TEST(Baud, ChangesTheSpeedRefusesOrEndsTheConnection)
{
    struct baud_case {
        const char *what;
        device_case run;
        std::string output; // after the startup text
        std::string received;
    };
    // The received column shows which refusals wrote nothing. Only the version request arrives
    // when every baud line after connect is refused.
    const std::vector<baud_case> cases = {
        // After "host 9600" the device answers only at 9600.
        {"changes the speed and reconnects",
         {{"--speed", "19200"}, "connect 1\nbaud 9600\ndisconnect\nexit\n"},
         CONNECTED_19200 + "Command> Connecting at 9600...\n\aConnected at 9600\n"
                           "Command> Disconnected\nCommand> ",
         VERSION_REQUEST + "host 9600\n" + "\n"},
        {"refusals keep the connection",
         {{}, "baud 9600\nconnect 1\nbaud 115200\nbaud\nbaud abc\ndisconnect\nexit\n"},
         "Command> \a\aError: must be Connected before changing the Baud!\n" + CONNECTED_19200 +
             "Command> \a\aError: invalid baud rate: 115200\n"
             "Command> \a\aError: missing argument: baud\n"
             "Command> \a\aError: invalid baud rate: 0\n"
             "Command> Disconnected\nCommand> ",
         VERSION_REQUEST},
        {"no prompt at the new speed ends the connection",
         {{"--no-prompt-after-host"}, "connect 1\nbaud 4800\ndisconnect\nexit\n"},
         CONNECTED_19200 + "Command> Connecting at 4800...\n"
                           "\a\aError: did not receive the Brindlebox prompt!\n"
                           "Command> \a\aError: not Connected!\nCommand> ",
         VERSION_REQUEST + "host 4800\n" + "\n"},
    };
    // The device cases are gathered so that all three rows go to one run_with_devices call, with
    // results in the same order as the cases.
    std::vector<device_case> runs_of;
    for (const baud_case &c : cases)
        runs_of.push_back(c.run);
    const std::vector<device_run> runs = run_with_devices(runs_of);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(runs[i].host.output, transcript(cases[i].output)) << cases[i].what;
        EXPECT_EQ(runs[i].received, cases[i].received) << cases[i].what;
    }
}

TEST(Baud, FailedWriteOfTheHostCommandEndsTheConnection)
{
    gone_device_run gone = run_after_device_gone("baud 9600\ndisconnect\nexit\n");
    ASSERT_TRUE(gone.connected);
    // The message names the failed write of the host line. The rest of the transcript comes from
    // gone_device_transcript.
    EXPECT_EQ(gone.host.output,
              gone_device_transcript(gone, 10, "\a\aError: wrote Host Baud command, got error on port COM1\n"));
}

TEST(Connect, PortInUseCannotBeOpenedBySecondProcess)
{
    host_on_device first;
    ASSERT_TRUE(first.connect("connect 1\n", "Connected at 19200\n")) << first.output();

    // env(1) maps COM1 of the second process to the same slave that the first holds open, so its
    // open fails with EBUSY.
    program_result second = run_brindlehost("connect 1\nexit\n", {first.device.env(1)});
    EXPECT_EQ(second.output, transcript("Command> Connecting at 19200...\n"
                                        "\a\aError: cannot open COM port COM1: Device or resource busy (" +
                                        first.device.slave_path() +
                                        " is in use by another program)\n"
                                        "\a\aError: could not open COM port COM1\n"
                                        "Command> "));

    // The first one's own reopen still works, and once it has let go the
    // port opens again.
    first.host->send("baud 38400\ndisconnect\n");
    ASSERT_TRUE(first.host->wait_for("Disconnected\n"));
    // Once the first has disconnected, a third process opens the same slave at 38400.
    program_result third = run_brindlehost("connect 1 38400\nexit\n", {first.device.env(1)});
    EXPECT_EQ(third.output, transcript("Command> Connecting at 38400...\n\aConnected at 38400\nCommand> "));
    first.host->send("exit\n");
    EXPECT_EQ(first.host->finish().status, 0);
    // The device saw the first's version request, its host line and line end, and then the third's
    // version request.
    EXPECT_EQ(first.device.received(), VERSION_REQUEST + "host 38400\n" + "\n" + VERSION_REQUEST);
}

TEST(Connect, LineSettingsSeenFromOutside)
{
    host_on_device line;
    ASSERT_TRUE(line.connect("connect 1 57600\n", "Connected at 57600\n")) << line.output();

    // stty reads the line settings from outside while the first program still holds the port
    // connected at 57600.
    program_result stty = run_program("/bin/stty", {"-F", line.device.slave_path(), "-a"}, "");
    line.host->send("exit\n");
    line.host->finish();
    ASSERT_EQ(stty.status, 0) << stty.output;
    // The output is split into blank-separated words so that has() matches whole settings only.
    // Otherwise "echo" would also be found inside "-echo".
    std::set<std::string> words;
    std::istringstream fields(stty.output);
    for (std::string word; fields >> word;)
        words.insert(word);
    auto has = [&](const std::string &setting) { return words.count(setting) == 1; };
    EXPECT_NE(stty.output.find("speed 57600 baud;"), std::string::npos) << stty.output;
    // 8 data bits, no parity, one stop bit, receiver on, modem lines ignored.
    for (const char *setting : {"cs8", "-parenb", "-cstopb", "cread", "clocal", "-crtscts"})
        EXPECT_TRUE(has(setting)) << setting << "\n" << stty.output;
    // Raw: no flow control, no translation, no echo, no signals; a break is
    // ignored instead of read as a 0x00 byte.
    for (const char *setting : {"-ixon", "-ixoff", "-icrnl", "-inlcr", "-igncr", "-istrip", "ignbrk", "-brkint",
                                "-parmrk", "-opost", "-icanon", "-echo", "-isig", "-iexten"})
        EXPECT_TRUE(has(setting)) << setting << "\n" << stty.output;
}

} // namespace
