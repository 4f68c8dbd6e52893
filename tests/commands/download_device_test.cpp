// The download against the device emulator: the real utility with
// scripted input, brindlesim on a pseudo-terminal. Compared: the exact
// transcript, every byte the device received, the images it put back
// together and its log of the packets.
#include "tests/support/device_runs.h"
#include "tests/support/download_echo_delays.h"
#include "tests/support/console_capture.h"
#include "tests/support/line_peer.h"
#include "tests/support/test_folder.h"

#include "config/conf_process.h"
#include "commands/session.h"
#include "config/device_config.h"
#include "rules/rule_entry.h"
#include "rules/rules_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string CONNECTED_19200 = "Command> Connecting at 19200...\n\aConnected at 19200\n";
const std::string CONF_QUESTION = "\a\aWarning: Configuration file has not yet been processed!\n"
                                  "Do you want to use the Default Configuration? (yes|no) [no]: ";
const std::string RULES_QUESTION = "\n\a\aWarning: Rules file has not yet been processed!\n"
                                   "Do you  want to use the Implicit Rule only without specific rules?\n"
                                   "(yes|no) [no]: ";
const std::string SUCCEEDED = "Downloading Configuration succeeded\nDownloading Rules succeeded\n";
const std::string DOWNLOAD_LINE = "download\n";

// The packet CRC computed directly, bit by bit: polynomial 0x1021, start
// value 0x1D0F, over the length field and the payload.
unsigned direct_crc(const std::string &bytes)
{
    unsigned reg = 0x1D0F;
    for (unsigned char byte : bytes) {
        reg ^= static_cast<unsigned>(byte) << 8;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000u) ? ((reg << 1) ^ 0x1021u) & 0xFFFFu : (reg << 1) & 0xFFFFu;
    }
    return reg;
}

std::string framed(const std::string &payload)
{
    size_t length = payload.size() + 4;
    std::string packet;
    packet.push_back(static_cast<char>(length >> 8));
    packet.push_back(static_cast<char>(length & 0xFF));
    packet += payload;
    unsigned crc = direct_crc(packet);
    packet.push_back(static_cast<char>(crc >> 8));
    packet.push_back(static_cast<char>(crc & 0xFF));
    return packet;
}

std::string header_payload(const std::string &name, size_t size)
{
    std::string payload = name;
    payload.resize(12, '\0');
    std::string digits = std::to_string(size);
    digits.resize(5, '\0');
    return payload + digits;
}

// Every packet of a download of these images, in order.
std::vector<std::string> download_packets(const std::string &conf, const std::string &rules)
{
    std::vector<std::string> packets{framed(header_payload("conf", conf.size()))};
    for (size_t at = 0; at < conf.size(); at += 60)
        packets.push_back(framed(conf.substr(at, 60)));
    packets.push_back(framed(header_payload("rules", rules.size())));
    for (size_t at = 0; at < rules.size(); at += 60)
        packets.push_back(framed(rules.substr(at, 60)));
    packets.push_back(framed(std::string("-cestfini-") + std::string(7, '\0')));
    return packets;
}

// The bytes the device receives: the first `count` packets, packet n
// (from 1) sent sends[n] times (once when not listed).
std::string sent_stream(const std::vector<std::string> &packets, size_t count, const std::map<size_t, int> &sends = {})
{
    std::string stream;
    for (size_t n = 1; n <= count && n <= packets.size(); ++n) {
        auto it = sends.find(n);
        for (int i = 0; i < (it == sends.end() ? 1 : it->second); ++i)
            stream += packets[n - 1];
    }
    return stream;
}

std::string image_text(const void *bytes, size_t size)
{
    return std::string(static_cast<const char *>(bytes), size);
}

std::string default_image()
{
    return image_text(&default_config, sizeof default_config);
}

// The images that the utility compiles from the two files, read here in
// this process with the same readers, and what the readers printed.
struct compiled {
    std::string conf;
    std::string rules;
    std::string shown; // the prompts and the readers' output
};

compiled compile(const std::string &config_path, const std::string &rules_path)
{
    session tested;
    compiled c;
    int32_t conf_result = -99;
    int32_t rules_result = -99;
    c.shown = "Command> " + capture_output([&] { conf_result = conf_process(config_path.c_str(), tested.config).code; });
    c.shown += "Command> " +
               capture_output([&] { rules_result = rules_process(rules_path.c_str(), tested.config, tested.rule_table).code; });
    EXPECT_EQ(conf_result, 0);
    EXPECT_EQ(rules_result, 0);
    c.conf = image_text(&tested.config, sizeof tested.config);
    c.rules = image_text(tested.rule_table.data(), tested.config.rule_count * sizeof(rule_entry));
    return c;
}

// The packet log the device keeps of a clean download.
std::string clean_log(size_t conf_size, size_t rules_size)
{
    std::string log = "1 conf-header " + std::to_string(conf_size) + " ACK\n";
    int number = 2;
    for (size_t at = 0; at < conf_size; at += 60)
        log +=
            std::to_string(number++) + " conf-data " + std::to_string(std::min<size_t>(60, conf_size - at)) + " ACK\n";
    log += std::to_string(number++) + " rules-header " + std::to_string(rules_size) + " ACK\n";
    for (size_t at = 0; at < rules_size; at += 60)
        log += std::to_string(number++) + " rules-data " + std::to_string(std::min<size_t>(60, rules_size - at)) +
               " ACK\n";
    log += std::to_string(number) + " finish 0 ACK\n";
    return log;
}

// Where a device writes what it received; the tag keeps the files of
// devices running at once apart.
struct output_files {
    explicit output_files(const std::string &tag = "device")
            : conf(write_temp_file(tag + ".conf", "")), rules(write_temp_file(tag + ".rules", "")),
              log(write_temp_file(tag + ".log", ""))
    {
    }
    std::string conf;
    std::string rules;
    std::string log;

    std::vector<std::string> options() const
    {
        return {"--dl-conf-out", conf, "--dl-rules-out", rules, "--dl-log", log};
    }
};

TEST(DownloadDevice, GoldenFilesReachTheDeviceByteForByte)
{
    const std::string config_path = std::string(BRINDLE_TEST_DATA) + "/config/station.cfg";
    const std::string rules_path = std::string(BRINDLE_TEST_DATA) + "/rules/golden.rul";
    compiled expected = compile(config_path, rules_path);
    // A few fields known from the files themselves, so that the comparison
    // below is not between two empty images.
    ASSERT_EQ(expected.conf.size(), 904u);
    EXPECT_EQ(expected.conf.substr(24, 5), std::string("AB1Z\0", 5));
    EXPECT_EQ(expected.conf.substr(68, 2), std::string("\x0f\x00", 2)) << "fifteen rules";
    ASSERT_EQ(expected.rules.size(), 15u * 28);

    // Once at once, once at the pace of a real line.
    const std::string input =
        "configure " + config_path + "\nrules " + rules_path + "\nconnect 1\ndownload\ndisconnect\nexit\n";
    const output_files files[] = {output_files("unpaced"), output_files("paced")};
    std::vector<std::string> paced = files[1].options();
    paced.push_back("--line-speed");
    std::vector<device_run> runs = run_with_devices({{files[0].options(), input}, {paced, input}});
    std::vector<std::string> packets = download_packets(expected.conf, expected.rules);
    ASSERT_EQ(packets.size(), 1 + 16 + 1 + 7 + 1u);
    for (size_t i = 0; i < runs.size(); ++i) {
        const device_run &run = runs[i];
        ASSERT_FALSE(run.slave.empty());
        // havegps with gps 4800 in the file: the link runs at 4800.
        EXPECT_EQ(run.host.output,
                  transcript(expected.shown + "Command> Connecting at 4800...\n\aConnected at 4800\n" + "Command> " +
                             SUCCEEDED + "Disconnected\n" + "Command> \a\aError: not Connected!\nCommand> "));
        EXPECT_EQ(run.received, VERSION_REQUEST + DOWNLOAD_LINE + sent_stream(packets, packets.size()));
        EXPECT_EQ(read_file(files[i].conf), expected.conf);
        EXPECT_EQ(read_file(files[i].rules), expected.rules);
        EXPECT_EQ(read_file(files[i].log), clean_log(904, 15 * 28));
    }
}

TEST(DownloadDevice, ThirtyRulesAndNoRules)
{
    std::string thirty;
    for (int i = 1; i <= 30; ++i)
        thirty += "drop src N" + std::to_string(i) + "XY\n";
    const std::string config_path = std::string(BRINDLE_TEST_DATA) + "/config/position.cfg";
    const std::string thirty_path = write_temp_file("thirty.rul", thirty);
    const std::string none_path = write_temp_file("none.rul", "# nothing but the implicit rule\nimplicit drop\n");
    compiled full = compile(config_path, thirty_path);
    compiled empty = compile(config_path, none_path);
    ASSERT_EQ(full.rules.size(), 840u);
    ASSERT_EQ(empty.rules.size(), 0u);

    output_files full_files("thirty");
    output_files empty_files("none");
    std::vector<device_run> runs = run_with_devices({
        {full_files.options(), "configure " + config_path + "\nrules " + thirty_path + "\nconnect 1\ndownload\n"},
        {empty_files.options(), "configure " + config_path + "\nrules " + none_path + "\nconnect 1\ndownload\n"},
    });
    const compiled *expected[] = {&full, &empty};
    const output_files *files[] = {&full_files, &empty_files};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "thirty rules" : "no rules");
        const compiled &e = *expected[i];
        EXPECT_EQ(runs[i].host.output,
                  transcript(e.shown + CONNECTED_19200 + "Command> " + SUCCEEDED + "Disconnected\nCommand> \n"));
        std::vector<std::string> packets = download_packets(e.conf, e.rules);
        EXPECT_EQ(packets.size(), 1 + 16 + 1 + (i == 0 ? 14 : 0) + 1u);
        EXPECT_EQ(runs[i].received, VERSION_REQUEST + DOWNLOAD_LINE + sent_stream(packets, packets.size()));
        EXPECT_EQ(read_file(files[i]->conf), e.conf);
        EXPECT_EQ(read_file(files[i]->rules), e.rules);
        EXPECT_EQ(read_file(files[i]->log), clean_log(904, e.rules.size()));
    }
    // The rules header of an empty table carries the single digit 0.
    EXPECT_EQ(download_packets(empty.conf, "")[17], framed(std::string("rules\0\0\0\0\0\0\0"
                                                                       "0\0\0\0\0",
                                                                       17)));
}

// Packets of a download of the defaults without rules: 1 configuration
// header, 2..17 configuration data, 18 rules header, 19 finish.
TEST(DownloadDevice, RefusedAndUnansweredPackets)
{
    const std::string yes_yes = "connect 1\ndownload\ny\ny\n";
    const std::string asked = CONNECTED_19200 + "Command> " + CONF_QUESTION + RULES_QUESTION;
    const std::vector<std::string> packets = download_packets(default_image(), "");

    struct fault_case {
        const char *what;
        std::vector<std::string> options;
        std::string shown;
        size_t packets_sent;
        std::map<size_t, int> sends;
    };
    std::vector<fault_case> cases = {
        {"one NAK costs one resend",
         {"--dl-nak", "2:1"},
         asked + SUCCEEDED + "Disconnected\nCommand> \n",
         19,
         {{2, 2}}},
        {"four NAKs, the fifth send passes",
         {"--dl-nak", "18:4"},
         asked + SUCCEEDED + "Disconnected\nCommand> \n",
         19,
         {{18, 5}}},
        {"five NAKs end the download",
         {"--dl-nak-always", "3"},
         asked + "\a\aError: writing data pkt: -6\n"
                 "\a\aError: writing Configuration file failed: -3\n"
                 "\a\aError: Download failed: -2\n"
                 "Disconnected\nCommand> \n",
         3,
         {{3, 5}}},
        {"a foreign byte ends it at once",
         {"--dl-foreign", "1:0x41"},
         asked + "\a\aError: reading ack or nak: got 0x41\n"
                 "\a\aError: writing Configuration command failed: -5\n"
                 "\a\aError: Download failed: -1\n"
                 "Disconnected\nCommand> \n",
         1,
         {}},
        {"a foreign byte at the finish packet",
         {"--dl-foreign", "19"},
         asked + SUCCEEDED +
             "\a\aError: reading ack or nak: got 0x3f\n"
             "\a\aError: error writing finish pkt: -5\n"
             "\a\aError: Download failed: -5\n"
             "Disconnected\nCommand> \n",
         19,
         {}},
        {"silence",
         {"--dl-silent", "5"},
         asked + "\a\aError: reading ack or nak: 0\n"
                 "\a\aError: writing data pkt: -4\n"
                 "\a\aError: writing Configuration file failed: -3\n"
                 "\a\aError: Download failed: -2\n"
                 "Disconnected\nCommand> \n",
         5,
         {}},
    };
    std::vector<device_case> runs_in;
    for (const fault_case &c : cases)
        runs_in.push_back({c.options, yes_yes});
    std::vector<device_run> runs = run_with_devices(runs_in);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(runs[i].host.output, transcript(cases[i].shown));
        EXPECT_EQ(runs[i].received,
                  VERSION_REQUEST + DOWNLOAD_LINE + sent_stream(packets, cases[i].packets_sent, cases[i].sends));
    }
}

TEST(DownloadDevice, AfterAFailedDownloadTheOperatorConnectsAfresh)
{
    output_files files;
    std::vector<std::string> options = files.options();
    options.insert(options.end(), {"--dl-nak-always", "18"});
    // In this process, with a shorter version reply window: the runs of the
    // program above wait out the whole of it.
    device_run run =
        run_in_process_with_device(options, "connect 1\ndownload\ny\ny\ndownload\nconnect 1\ndownload\ny\ny\n");
    const std::string asked = CONNECTED_19200 + "Command> " + CONF_QUESTION + RULES_QUESTION;
    // The second session's packets are numbered from 1 again: its rules
    // header is refused as well.
    const std::string failed = "Downloading Configuration succeeded\n"
                               "\a\aError: writing Rules command failed: -6\n"
                               "\a\aError: Download failed: -3\n"
                               "Disconnected\n";
    EXPECT_EQ(run.host.output,
              transcript(asked + failed + "Command> \a\aError: not Connected!\n" + asked + failed + "Command> \n"));
    std::vector<std::string> packets = download_packets(default_image(), "");
    std::string one = VERSION_REQUEST + DOWNLOAD_LINE + sent_stream(packets, 18, {{18, 5}});
    EXPECT_EQ(run.received, one + one);
    EXPECT_EQ(read_file(files.conf), default_image());
    EXPECT_EQ(read_file(files.rules), "") << "the rules image never completed";
}

TEST(DownloadDevice, RepeatAfterAnAbortedDownloadAsksAgain)
{
    device_run run = run_with_device({}, "connect 1\ndownload\nn\n.\nyes\nYup\n");
    EXPECT_EQ(run.host.output,
              transcript(CONNECTED_19200 + "Command> " + CONF_QUESTION + "\a\aDownload Aborted!\n" + "Command> " +
                         CONF_QUESTION + RULES_QUESTION + SUCCEEDED + "Disconnected\nCommand> \n"));
    std::vector<std::string> packets = download_packets(default_image(), "");
    EXPECT_EQ(run.received, VERSION_REQUEST + DOWNLOAD_LINE + sent_stream(packets, packets.size()));
}

// The emulator's own checks, with the test playing the host on its line:
// a packet with a wrong CRC, an impossible length or an unknown name is
// refused with NAK, and a sound one accepted.
TEST(DownloadDevice, EmulatorRefusesDamagedPackets)
{
    sim_device device;
    ASSERT_TRUE(device.started());
    line_peer host(device.slave_path());
    ASSERT_TRUE(host.ready());
    // What comes back: the first byte within 3 s, then until a short quiet.
    auto reply = [&host] { return host.read_until_quiet(3000, 200); };

    ASSERT_TRUE(host.send(DOWNLOAD_LINE));
    EXPECT_EQ(reply(), DOWNLOAD_LINE) << "the interpreter echoes the command line";

    std::string damaged = framed(header_payload("conf", 904));
    damaged[20] = static_cast<char>(damaged[20] ^ 0x01);
    struct step {
        const char *what;
        std::string packet;
        std::string answer;
    } steps[] = {
        {"wrong CRC", damaged, "\x15"},
        {"length below 5", std::string("\x00\x03\x41\x42\x43", 5), "\x15"},
        {"length above 64", std::string("\x00\x41", 2) + std::string(63, 'x'), "\x15"},
        {"unknown image", framed(header_payload("firmware", 10)), "\x15"},
        {"configuration larger than the record", framed(header_payload("conf", 905)), "\x15"},
        {"sound header", framed(header_payload("conf", 904)), "\x06"},
        {"sound data", framed(std::string(60, 'd')), "\x06"},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(host.send(s.packet));
        EXPECT_EQ(reply(), s.answer);
    }
}

// The whole download by the program against devices whose echo of the
// command line comes at once, late or never: each succeeds, and the
// device gets both images and the finish packet.
TEST(DownloadEcho, ADownloadSucceedsWhateverTheEchoDelay)
{
    std::vector<device_case> cases;
    for (const echo_delay &delay : DOWNLOAD_ECHO_DELAYS)
        cases.push_back({{"--line-speed", "--dl-echo", dl_echo_option(delay)}, "connect 1\ndownload\ny\ny\nexit\n"});
    const std::vector<device_run> runs = run_with_devices(cases);
    for (size_t i = 0; i < runs.size(); ++i) {
        const char *delay = DOWNLOAD_ECHO_DELAYS[i].what;
        EXPECT_EQ(runs[i].host.output, transcript("Command> Connecting at 19200...\n\aConnected at 19200\n"
                                                  "Command> \a\aWarning: Configuration file has not yet been "
                                                  "processed!\nDo you want to use the Default Configuration? "
                                                  "(yes|no) [no]: \n\a\aWarning: Rules file has not yet been "
                                                  "processed!\nDo you  want to use the Implicit Rule only without "
                                                  "specific rules?\n(yes|no) [no]: Downloading Configuration "
                                                  "succeeded\nDownloading Rules succeeded\nDisconnected\nCommand> "))
            << "echo " << delay;
        EXPECT_EQ(runs[i].host.status, 0) << "echo " << delay;
        EXPECT_NE(runs[i].received.find("-cestfini-"), std::string::npos) << "echo " << delay;
    }
}

} // namespace
