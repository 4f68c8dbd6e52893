// The emulator on a line it did not make (--device), as a device at the
// end of a wire: two pseudo-terminals joined by a relay that carries bytes
// and nothing of the line speeds, the emulator on one end, the utility on
// the other. What a session does there is compared with the same session
// against the emulator's own pseudo-terminal.
#include "common/line_time.h"
#include "tests/support/line_peer.h"
#include "tests/support/live_session.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_relay.h"
#include "tests/support/sim_runner.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <regex>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string examples = std::string(BRINDLE_SOURCE_DIR) + "/examples";

struct wire_session {
    program_result host;
    std::string received; // every byte the device received
    std::string conf;     // the images and records the device kept
    std::string rules;
    std::vector<std::string> records;
};

// The session against a device started with the options and keeping what
// it was sent; on a relayed wire when `wire`, else on its own line.
wire_session run_session(bool wire, const std::string &input, std::vector<std::string> options = {})
{
    temp_folder dir;
    options.insert(options.end(), {"--dl-conf-out", dir.file("conf.bin"), "--dl-rules-out", dir.file("rules.bin"),
                                   "--fw-out", dir.file("records.txt")});
    wire_session run;
    std::pair<std::string, std::string> port;
    pty_relay relay(true);
    if (wire) {
        if (!relay.ready())
            return run;
        options.insert(options.begin(), {"--device", relay.device_path()});
        port = {"BRINDLE_COM1", relay.host_path()};
    }
    sim_device device(options);
    if (!device.started())
        return run;
    if (!wire)
        port = device.env(1);
    run.host = run_brindlehost(input, {port});
    run.received = device.received();
    run.conf = read_file(dir.file("conf.bin"));
    run.rules = read_file(dir.file("rules.bin"));
    run.records = hex_records(dir.file("records.txt"));
    return run;
}

// The progress line's seconds depend on how long the update took.
std::string without_seconds(const std::string &transcript)
{
    static const std::regex seconds("\r *[0-9]+s TTC *[0-9]+s");
    return std::regex_replace(transcript, seconds, "\rNs TTC Ns");
}

TEST(EmulatorOnAWire, ServesAWholeSessionAsOnItsOwnLine)
{
    const std::string input = "configure " + examples + "/station.cfg\nrules " + examples +
                              "/station.rul\n"
                              "connect 1\nbaud 38400\nserialtest 2\nbaud 19200\ndownload\n"
                              "firmware 1 " +
                              examples + "/firmware.hex\ny\n\nconnect 1\nexit\n";
    auto own_line = std::async(std::launch::async, [&] { return run_session(false, input); });
    const wire_session wire = run_session(true, input);
    const wire_session reference = own_line.get();

    ASSERT_NE(reference.host.output.find("Firmware update succeeded!"), std::string::npos) << reference.host.output;
    EXPECT_EQ(wire.host.status, 0);
    EXPECT_EQ(without_seconds(wire.host.output), without_seconds(reference.host.output));
    EXPECT_EQ(wire.received, reference.received);
    EXPECT_EQ(wire.conf, reference.conf);
    EXPECT_EQ(wire.rules, reference.rules);
    EXPECT_EQ(wire.records, hex_records(examples + "/firmware.hex"));
}

// A fault option that needs no sight of the host's opening its port makes
// the device misbehave on a wire exactly as on its own line. (The relay
// does not garble bytes sent at a speed the other end does not run at, so
// --speed, which needs that, is left out.)
TEST(EmulatorOnAWire, FaultOptionsActAsOnItsOwnLine)
{
    const std::string read_files =
        "configure " + examples + "/station.cfg\nrules " + examples + "/station.rul\nconnect 1\n";
    const std::string firmware = "firmware 1 " + examples + "/firmware.hex\ny\n\n";
    struct row {
        std::vector<std::string> options;
        std::string input;
        std::string shows; // what the fault makes the utility say
    };
    const std::vector<row> rows = {
        {{"--dl-nak", "3:2"}, read_files + "download\n", "Downloading Rules succeeded\n"},
        {{"--dl-foreign", "4"}, read_files + "download\n", "Error: reading ack or nak: got 0x3f\n"},
        {{"--echo-wrong", "5"}, "connect 1\nserialtest 2\n", "Error: serialtest mismatch character 0x44, got 0x64\n"},
        {{"--nul"}, "connect 1\nbaud 9600\nserialtest 1\n", "Serial test passed: wrote 63 characters\n"},
        {{"--no-prompt-after-host"}, "connect 1\nbaud 38400\n", "Error: did not receive the Brindlebox prompt!\n"},
        {{"--version", "2.80"}, "connect 1\n", "but minimal is 2.83!\n"},
        {{"--fw-reply", "5:0x18"}, firmware, "Error: Firmware updating error: fatal on Line 5- aborting!\n"},
        {{"--fw-silent", "3", "--fw-prompt-noise", "5", "--fw-sync-noise", "3"},
         firmware,
         "Error: Firmware updating error: timed out on Line 3, resending.\n"},
    };
    std::vector<std::future<wire_session>> wire_runs;
    std::vector<std::future<wire_session>> own_runs;
    for (const row &r : rows) {
        const std::string input = r.input + "exit\n";
        wire_runs.push_back(std::async(std::launch::async, [r, input] { return run_session(true, input, r.options); }));
        own_runs.push_back(std::async(std::launch::async, [r, input] { return run_session(false, input, r.options); }));
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const wire_session wire = wire_runs[i].get();
        const wire_session own = own_runs[i].get();
        SCOPED_TRACE(rows[i].options[0]);
        EXPECT_NE(own.host.output.find(rows[i].shows), std::string::npos) << own.host.output;
        EXPECT_EQ(without_seconds(wire.host.output), without_seconds(own.host.output));
        EXPECT_EQ(wire.received, own.received);
    }
}

// The device's end of the line moves only when the dialogue says so:
// after "host N", to the loader's 19200 after "reset", back to where it
// started after the update; the host's closing and reopening do not move it.
TEST(EmulatorOnAWire, SetsItsOwnLineSpeed)
{
    struct step {
        std::string command;
        std::string awaited;
        uint32_t device_speed; // then; 0: not looked at (it may still be switching)
    };
    struct row {
        std::vector<std::string> options;
        uint32_t start;
        std::vector<step> steps;
    };
    const std::string firmware = "firmware 1 " + examples + "/firmware.hex\ny\n\n";
    const row rows[] = {
        {{},
         19200,
         {{"connect 1\n", "Connected at 19200\n", 19200},
          {"baud 38400\n", "Connected at 38400\n", 38400},
          {"baud 9600\n", "Connected at 9600\n", 9600},
          {"disconnect\n", "Disconnected\n", 9600},
          {"connect 1 9600\n", "Connected at 9600\n", 9600}}},
        {{"--speed", "38400"},
         38400,
         {{"connect 1 38400\n", "Connected at 38400\n", 38400},
          {"baud 19200\ndisconnect\n", "Disconnected\n", 19200},
          {firmware, "Firmware update succeeded!", 0},
          {"connect 1 38400\n", "Command> Connecting at 38400...\n\aConnected at 38400\n", 38400}}},
    };
    for (const row &r : rows) {
        pty_relay relay;
        ASSERT_TRUE(relay.ready());
        std::vector<std::string> options{"--device", relay.device_path()};
        options.insert(options.end(), r.options.begin(), r.options.end());
        sim_device device(options);
        ASSERT_TRUE(device.started());
        EXPECT_EQ(relay.device_speed(), r.start);
        live_session host(BRINDLEHOST_PATH, {}, {{"BRINDLE_COM1", relay.host_path()}});
        for (const step &s : r.steps) {
            host.send(s.command);
            ASSERT_TRUE(host.wait_for(s.awaited)) << s.command << host.output();
            if (s.device_speed != 0) {
                EXPECT_EQ(relay.device_speed(), s.device_speed) << s.command;
            }
        }
        host.send("exit\n");
        EXPECT_EQ(host.finish().status, 0);
    }
}

// Bytes from the host's side up to the first `byte`, each within the
// time-out; what came when it did not.
std::string read_through(line_peer &host, char byte, int timeout_ms)
{
    std::string got;
    for (int c = host.read_byte(timeout_ms); c >= 0; c = host.read_byte(timeout_ms)) {
        got += static_cast<char>(c);
        if (c == static_cast<unsigned char>(byte))
            break;
    }
    return got;
}

// After "reset" the loader comes up after its boot delay and announces
// itself again and again until the sync character answers it, so a host
// that reopens its port late still finds a prompt.
TEST(EmulatorOnAWire, LoaderPromptsUntilAnswered)
{
    pty_relay relay;
    ASSERT_TRUE(relay.ready());
    sim_device device({"--device", relay.device_path(), "--boot-delay", "1500"});
    ASSERT_TRUE(device.started());
    line_peer host(relay.host_path(), 19200);
    ASSERT_TRUE(host.ready());
    ASSERT_TRUE(host.send("reset\n"));
    EXPECT_EQ(read_through(host, '\n', 3000), "reset\n");
    EXPECT_EQ(host.read_byte(1000), -1) << "no prompt while it boots";

    // Late: whatever prompts came meanwhile are thrown away, as at a reopen.
    std::this_thread::sleep_for(2000ms);
    const std::string missed = host.read_until_quiet(100, 50);
    EXPECT_NE(missed.find('\x05'), std::string::npos);
    EXPECT_EQ(host.read_byte(2000), 0x05) << "the prompt again";

    ASSERT_TRUE(host.send("\x16"));
    const std::string answer = read_through(host, '\x06', 2000);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.back(), '\x06') << answer;
    EXPECT_EQ(host.read_until_quiet(500, 300).find('\x05'), std::string::npos) << "no prompt once answered";
    EXPECT_EQ(device.received(), "reset\n\x16");
}

// --line-speed on a wire paces at the speed the device itself set: its
// echo of 100 bytes takes their 10 bit times at 4800 whatever the host's
// side runs at.
TEST(EmulatorOnAWire, LineSpeedPacesAtItsOwnSpeed)
{
    pty_relay relay;
    ASSERT_TRUE(relay.ready());
    sim_device device({"--device", relay.device_path(), "--speed", "4800", "--line-speed"});
    ASSERT_TRUE(device.started());
    line_peer host(relay.host_path(), 115200);
    ASSERT_TRUE(host.ready());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.send(std::string(100, 'a')));
    size_t received = 0;
    while (received < 100) {
        const std::string more = host.read_some(3000);
        if (more.empty())
            break;
        received += more.size();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(received, 100u);
    EXPECT_GE(took, wire_time(101, 4800));
}

// A device fallen silent cannot see the host reopen its port on a wire:
// it stays silent for the time it was told, then answers again.
TEST(EmulatorOnAWire, SilenceHasAFixedLength)
{
    pty_relay relay;
    ASSERT_TRUE(relay.ready());
    sim_device device({"--device", relay.device_path(), "--dl-silent", "3", "--silence", "6000"});
    ASSERT_TRUE(device.started());
    live_session host(BRINDLEHOST_PATH, {"-y"}, {{"BRINDLE_COM1", relay.host_path()}});
    host.send("connect 1\ndownload\n");
    ASSERT_TRUE(host.wait_for("\a\aError: reading ack or nak: 0\n"));
    ASSERT_TRUE(host.wait_for("Disconnected\n"));
    // The utility gave up 5 s after the third packet, where the silence
    // began: 2 s on, it is over and the device is back.
    std::this_thread::sleep_for(2s);
    host.send("connect 1\n");
    EXPECT_TRUE(host.wait_for("Connecting at 19200...\n\aConnected at 19200\n", 10)) << host.output();
    host.send("exit\n");
    host.finish();
}

TEST(EmulatorOnAWire, RefusesALineItCannotPlay)
{
    temp_folder dir;
    const std::string plain = dir.write("plain.txt", "not a line\n");
    line_peer taken; // a line the utility holds, as its flock shows
    ASSERT_TRUE(taken.ready());
    const int holder = open(taken.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    struct row {
        std::string path;
        std::string message;
    };
    const row rows[] = {
        {dir.file("missing"), "brindlesim: cannot open " + dir.file("missing") + ": No such file or directory\n"},
        {plain, "brindlesim: " + plain + " is not a terminal (give a serial device or a pseudo-terminal's slave)\n"},
        {"/dev/null", "brindlesim: /dev/null is not a terminal (give a serial device or a pseudo-terminal's slave)\n"},
        {taken.path(), "brindlesim: " + taken.path() + " is in use by another program\n"},
        {dir.path(), "brindlesim: cannot open " + dir.path() + ": Is a directory\n"},
    };
    for (const row &r : rows) {
        program_result run = run_shell(std::string(BRINDLESIM_PATH) + " --device " + shell_quoted(r.path), 30);
        EXPECT_EQ(run.status, 2) << r.path;
        EXPECT_EQ(run.output, r.message);
    }
    close(holder);
}

} // namespace
