// Port numbers, host speeds, the default link speed and argument taking.
#include "commands/arguments.h"
#include "commands/command_table.h"
#include "commands/command_words.h"
#include "commands/session.h"
#include "common/printable_name.h"
#include "config/device_config.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each word is parsed with its printed output captured. An accepted word yields its number and
// prints nothing. The word may be digits alone or digits after "com" in any case. A leading plus
// sign and trailing text after the digits are allowed ("3x" gives 3). A refused word yields 0 and
// prints one error line.
TEST(Arguments, PortNumbers)
{
    // A port of 0 in a case means the word must be refused.
    struct port_case {
        const char *word;
        int32_t port;
    } cases[] = {
        {"3", 3},     {"com3", 3},   {"COM3", 3},        {"Com12", 12}, {"3x", 3},    {"20", 20}, {"1", 1},
        {"+4", 4},    {"cOm20", 20}, {"0", 0},           {"com", 0},    {"com0", 0},  {"21", 0},  {"-2", 0},
        {"port3", 0}, {"com21", 0},  {"99999999999", 0}, {"c", 0},      {"com 3", 0},
    };
    for (const port_case &c : cases) {
        int32_t port = 0;
        // The output is captured so that both the returned number and the printed message can be
        // checked for the same call.
        std::string out = capture_output([&] { port = parse_port_number(c.word); });
        EXPECT_EQ(port, c.port) << c.word;
        // Zero marks a refusal because it lies outside 1..20. So "21", "com21" and "-2" fail,
        // "99999999999" fails rather than wrapping into range, and "com 3" fails because of the
        // blank.
        if (c.port == 0)
            EXPECT_EQ(out, std::string("\a\aError: invalid COM port number (1..20): ") + c.word + "\n");
        else
            EXPECT_EQ(out, "");
    }
    // A refused word is shown with its control characters escaped.
    const char *const shown[][2] = {
        {"\v3", "\\x0B3"}, {"\r3", "\\x0D3"}, {"\x1b[2J", "\\x1B[2J"}, {"com\x7f", "com\\x7F"}};
    // Control bytes and DEL are shown as backslash, x and two upper-case hex digits, so "\v3" is
    // printed as \x0B3.
    for (const auto &c : shown) {
        // The port starts at -1 so that a refusal has to set it to 0.
        int32_t port = -1;
        const std::string out = capture_output([&] { port = parse_port_number(c[0]); });
        EXPECT_EQ(port, 0) << c[1];
        EXPECT_EQ(out, std::string("\a\aError: invalid COM port number (1..20): ") + c[1] + "\n");
    }
}

#ifndef _WIN32
// A device path is taken as it is, unless no device can be named so: a
// control character would otherwise reach the terminal in every message
// about the port.
TEST(Arguments, DevicePaths)
{
    struct path_case {
        const char *word;
        const char *message; // empty when the path is taken
    } cases[] = {
        {"/dev/ttyUSB0", ""},
        {"/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", ""},
        {"/dev/tty\aS0", "\a\aError: control character in device path: /dev/tty\\x07S0\n"},
        {"/dev/\x1b[2JttyS0", "\a\aError: control character in device path: /dev/\\x1B[2JttyS0\n"},
        {"/dev/ttyS0\x7f", "\a\aError: control character in device path: /dev/ttyS0\\x7F\n"},
    };
    for (const path_case &c : cases) {
        // The buffer is pre-filled so that a refusal can be shown to leave it untouched.
        char name[64] = "unchanged";
        bool taken = false;
        const std::string out = capture_output([&] { taken = parse_port(c.word, name, sizeof name); });
        EXPECT_EQ(out, c.message) << c.word;
        // A path is taken exactly when no message is expected for it.
        EXPECT_EQ(taken, c.message[0] == '\0') << c.word;
        EXPECT_STREQ(name, taken ? c.word : "unchanged") << c.word;
    }
}
#endif

TEST(Arguments, NetworkPortsAreTakenAsTypedOrRefusedWithTheExpectedForm)
{
    struct network_case {
        const char *word;
        bool taken;
    } cases[] = {
        {"rfc2217://site.example:2000", true},
        {"tcp://192.0.2.7:4001", true},
        {"RFC2217://[2001:db8::1]:2217", true},
        {"tcp://[::1]:65535", true},
        {"rfc2217://[fe80::1%eth0]:2000", true}, // a link-local address's zone
        {"rfc2217://[fe80::1%25eth0]:2000", true},
        {"tcp://[fe80::1%]:2000", false},
        {"tcp://[fe80::1%25]x:2000", false},
        {"tcp://[fe80::1%e/h]:2000", false},
        {"tcp://[%eth0]:2000", false},
        {"tcp://[fe80::1]%eth0:2000", false},
        {"rfc2217://site.example", false}, // the port number is required
        {"rfc2217://site.example:", false},
        {"tcp://:2000", false}, // a host is required
        {"tcp://host:0", false},
        {"tcp://host:65536", false},
        {"tcp://host:20x0", false},
        {"tcp://[2001:db8::1:2000", false}, // the bracket is not closed
        {"tcp://[]:2000", false},
        {"tcp://ho st:2000", false},
        {"tcp://host/path:2000", false},
        {"rfc2217://h\x1b]0;T\a:2000", false}, // control characters never reach the terminal
        {"rfc2271://site:2000", false},        // a mistyped scheme is no COM number
        {"telnet://site:2000", false},
    };
    // A refused word is printed in its shown_name form and followed by the two accepted forms. A
    // scheme, a host, a port from 1 to 65535 and closed brackets are all required. A zone after
    // "%" needs at least one character and no slash.
    for (const network_case &c : cases) {
        char name[64] = "unchanged";
        bool taken = false;
        const std::string out = capture_output([&] { taken = parse_port(c.word, name, sizeof name); });
        EXPECT_EQ(taken, c.taken) << c.word;
        if (c.taken) {
            EXPECT_EQ(out, "") << c.word;
            EXPECT_STREQ(name, c.word);
        } else {
            EXPECT_EQ(out, "\a\aError: invalid network port: " + std::string(shown_name(c.word).c_str()) +
                               " (expected rfc2217://HOST:PORT or tcp://HOST:PORT)\n")
                << c.word;
            EXPECT_STREQ(name, "unchanged");
        }
    }
    // A name longer than the room for it is refused, not cut.
    char small[16] = "unchanged";
    // The name takes 30 characters, 31 bytes with its terminator, which does not fit in 16. So the
    // call must print something, return false and leave the buffer as it was.
    EXPECT_NE(capture_output([&] { EXPECT_FALSE(parse_port("tcp://a-long-host.example:2000", small, sizeof small)); }),
              "");
    EXPECT_STREQ(small, "unchanged");
}

TEST(Arguments, HostSpeeds)
{
    // Each of these five speeds is accepted without any output.
    for (int32_t speed : {4800, 9600, 19200, 38400, 57600}) {
        bool ok = false;
        EXPECT_EQ(capture_output([&] { ok = check_host_speed(speed); }), "");
        EXPECT_TRUE(ok) << speed;
    }
    // Zero, negative speeds and standard speeds outside the five, such as 14400 or 115200, each
    // print the same error line.
    for (int32_t speed : {0, 110, 14400, 56000, 115200, -9600}) {
        bool ok = true;
        EXPECT_EQ(capture_output([&] { ok = check_host_speed(speed); }),
                  "\a\aError: invalid baud rate: " + std::to_string(speed) + "\n");
        EXPECT_FALSE(ok) << speed;
    }
}

TEST(Arguments, DefaultLinkSpeedAndTheSummaryBracket)
{
    session tested;
    // A fresh session's configuration defaults to 19200.
    EXPECT_EQ(default_link_speed(tested.config), 19200);
    tested.config.gps_baud = 4800;
    // A GPS speed alone does not change the default.
    EXPECT_EQ(default_link_speed(tested.config), 19200); // have_gps not set
    tested.config.have_gps = 1;
    // Once have_gps is set, the GPS speed becomes the default.
    EXPECT_EQ(default_link_speed(tested.config), 4800);
    // The summary puts the default speed in square brackets among the valid rates.
    EXPECT_NE(capture_output([&] {
                  command_summary(default_link_speed(tested.config));
              }).find("Valid Baud Rates:\t[4800] 9600 19200 38400 57600 \n"),
              std::string::npos);
    // With a GPS speed outside the list, no rate carries a bracket.
    tested.config.gps_baud = 14400;
    EXPECT_NE(capture_output([&] {
                  command_summary(default_link_speed(tested.config));
              }).find("Valid Baud Rates:\t4800 9600 19200 38400 57600 \n"),
              std::string::npos);
}

TEST(Arguments, TakingWordsAndFileNames)
{
    char line[] = "configure  my file.cfg,rest\tmore";
    command_words words(line);
    // The same word source is read with two delimiter sets in turn, each call starting where the
    // last one stopped.
    EXPECT_STREQ(words.next(WORD_DELIMITERS), "configure");
    // Only one delimiter was consumed: the second blank starts the name.
    EXPECT_STREQ(words.next(FILE_NAME_DELIMITERS), " my file.cfg");
    // The comma ended the file name, and the next word starts after it.
    EXPECT_STREQ(words.next(WORD_DELIMITERS), "rest");
    EXPECT_STREQ(words.next(WORD_DELIMITERS), "more");
    // At the end of the line either delimiter set gives nullptr.
    EXPECT_EQ(words.next(WORD_DELIMITERS), nullptr);
    EXPECT_EQ(words.next(FILE_NAME_DELIMITERS), nullptr);

    char separated[] = "connect\t3\t9600";
    command_words separated_words(separated);
    EXPECT_STREQ(separated_words.next(WORD_DELIMITERS), "connect");
    EXPECT_STREQ(separated_words.next(WORD_DELIMITERS), "3");
    EXPECT_STREQ(separated_words.next(WORD_DELIMITERS), "9600");

    // A line made only of blanks, commas and tabs holds no word.
    char only_delimiters[] = " ,\t, ";
    command_words no_words(only_delimiters);
    EXPECT_EQ(no_words.next(WORD_DELIMITERS), nullptr);
}

} // namespace
