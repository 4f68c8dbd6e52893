// The device's command interpreter: echoes what it receives, answers
// "version", switches its host speed on "host N", runs the serial test's
// echo mode, and hands over to the download receiver and the firmware
// loader. Fault options make it misbehave in the ways the utility must
// survive.
#include "sim/interpreter.h"

#include "sim/link.h"
#include "sim/sim.h"
#include "sim/sim_options.h"

#include "common/baud_table.h"
#include "common/deadline.h"
#include "common/device_protocol.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Where a device on a wire starts, and comes back to when it restarts.
constexpr long DEFAULT_START_SPEED = 19200;

// The options, as --help tells them.
constexpr char USAGE[] = "Command interpreter:\n"
                         "  --version TEXT        the version number in the version reply (default 2.83)\n"
                         "  --speed N             the device's host speed; it understands the host only while\n"
                         "                        the line runs at N (default: any speed until \"host N\");\n"
                         "                        with --device, the speed it starts at (default 19200)\n"
                         "  --silent              never send anything\n"
                         "  --no-product          leave the product name out of the version reply\n"
                         "  --version-first       put \"Version \" before the product name\n"
                         "  --no-prompt-after-host  after \"host N\", do not answer the next line\n"
                         "  --echo-wrong K        serial test: send byte K (from 1) back wrong\n"
                         "  --wrong-byte B        ... as B (default: the byte with its case flipped)\n"
                         "  --echo-stop K         serial test: no echo from byte K on\n"
                         "  --no-test-answer      serial test: echo without sending the opening text\n"
                         "  --chatter MS          talk for MS ms when the host first opens the line (with\n"
                         "                        --device: from the start)\n"
                         "  --noise N             send N bytes 0xB0 before the version reply\n"
                         "  --vanish              exit (the line hangs up) when \"version\" arrives\n"
                         "  --flood               send without end and answer nothing, as a GPS or a modem\n"
                         "                        on the wrong port\n"
                         "  --dl-echo MS|none     echo the \"download\" line MS ms after it ended, or never\n"
                         "  --reset-echo MS       echo the \"reset\" line MS ms after it ended\n";

// Options.
const char *version_text = "2.83";
bool silent = false;
bool no_product = false;
bool version_first = false;
bool no_prompt_after_host = false;
long device_speed = 0;       // the device's host speed; 0 takes whatever the line runs at
long echo_wrong_at = 0;      // serial test: byte k (from 1) comes back wrong
int wrong_byte = -1;         // what it comes back as; -1: its case flipped (xor 0x20)
long echo_stop_at = 0;       // serial test: no echo from byte k on
int chatter_ms = 0;          // talk this long when the host first opens the line
bool no_test_answer = false; // serial test without its opening text
bool vanish = false;         // leave the line when the version command arrives
bool flood = false;          // send without end, answer nothing
int noise_bytes = 0;         // bytes above 0x7F before the version reply
int dl_echo_ms = -1;         // the echo of "download" comes this late; -1: at once, as every echo
bool dl_echo_none = false;   // ... or never
int reset_echo_ms = -1;      // the echo of "reset" comes this late; -1: at once

// State.
std::array<char, 128> line{};
size_t line_length = 0;
bool prompt_withheld = false; // after "host N" with no_prompt_after_host
bool chattered = false;
long start_speed = DEFAULT_START_SPEED; // on a wire

void send(const char *text)
{
    sim_write_text(text);
}

void send_byte(unsigned char byte)
{
    sim_write(&byte, 1);
}

void echo_byte(unsigned char byte)
{
    sim_echo(byte);
}

// The device understands the host only while the line runs at its speed.
bool speed_matches()
{
    return device_speed == 0 || static_cast<long>(link_host_line_speed()) == device_speed;
}

void send_version()
{
    for (int i = 0; i < noise_bytes; ++i)
        send_byte(0xB0);
    std::array<char, 160> reply{};
    if (no_product)
        std::snprintf(reply.data(), reply.size(), "APRS Digipeater %s%s\r\n%s", DEVICE_VERSION_TAG, version_text,
                      DEVICE_PROMPT);
    else if (version_first)
        std::snprintf(reply.data(), reply.size(), "%s%s of the %s APRS Digipeater\r\n%s", DEVICE_VERSION_TAG,
                      version_text, DEVICE_PRODUCT_NAME, DEVICE_PROMPT);
    else
        std::snprintf(reply.data(), reply.size(), "%s APRS Digipeater %s%s\r\n%s", DEVICE_PRODUCT_NAME,
                      DEVICE_VERSION_TAG, version_text, DEVICE_PROMPT);
    send(reply.data());
}

// The serial test: every byte comes back until the interrupt.
void serial_test()
{
    if (!no_test_answer) {
        std::array<char, sizeof DEVICE_SERIAL_TEST_ANSWER + 2> answer{};
        std::snprintf(answer.data(), answer.size(), "%s\r\n", DEVICE_SERIAL_TEST_ANSWER);
        send(answer.data());
    }
    long count = 0;
    for (;;) {
        int byte = sim_read_byte(-1);
        if (byte == -2)
            return;
        if (byte < 0)
            continue;
        if (byte == DEVICE_INTERRUPT)
            break;
        ++count;
        if (echo_stop_at != 0 && count >= echo_stop_at)
            continue;
        if (echo_wrong_at != 0 && count == echo_wrong_at)
            echo_byte(static_cast<unsigned char>(wrong_byte >= 0 ? wrong_byte : byte ^ 0x20));
        else
            echo_byte(static_cast<unsigned char>(byte));
    }
    send("\r\n");
    send(DEVICE_PROMPT);
}

// Whether the echo of a line waits for its end: only when the echo of
// "download" or "reset" comes late or not at all, so that it can be told
// apart.
bool echo_held()
{
    return dl_echo_ms >= 0 || dl_echo_none || reset_echo_ms >= 0;
}

// The echo of a line held back until its end.
void echo_held_line(const char *text, unsigned char end)
{
    if (std::strcmp(text, "download") == 0) {
        if (dl_echo_none)
            return;
        sim_sleep_ms(std::max(dl_echo_ms, 0));
    } else if (std::strcmp(text, "reset") == 0) {
        sim_sleep_ms(std::max(reset_echo_ms, 0));
    }
    for (const char *p = text; *p != '\0'; ++p)
        echo_byte(static_cast<unsigned char>(*p));
    echo_byte(end);
}

// flushes_at_end: the host's flushes counted when the line's end came,
// before its echo: the host cannot reopen for the loader before it has
// the echo, so a flush after that count is its reopen.
void run_line(unsigned flushes_at_end)
{
    line[line_length] = '\0';
    const char *command = line.data();
    line_length = 0;
    if (command[0] == '\0') {
        if (prompt_withheld) {
            prompt_withheld = false;
            return;
        }
        if (speed_matches())
            send(DEVICE_PROMPT);
        return;
    }
    if (std::strncmp(command, "host ", 5) == 0) {
        // Sent at the old speed; the answer to the next line comes at the new one.
        long speed = std::strtol(command + 5, nullptr, 10);
        if (speed > 0) {
            device_speed = speed;
            prompt_withheld = no_prompt_after_host;
            // On a wire the device switches its own end, after the echo.
            sim_set_line_speed(static_cast<uint32_t>(speed));
        }
        return;
    }
    if (!speed_matches())
        return;
    if (std::strcmp(command, DEVICE_VERSION_COMMAND) == 0) {
        if (vanish)
            sim_vanish();
        send_version();
    } else if (std::strcmp(command, DEVICE_SERIAL_TEST_COMMAND) == 0) {
        serial_test();
    } else if (std::strcmp(command, "download") == 0) {
        download_session();
        send(DEVICE_PROMPT);
    } else if (std::strcmp(command, "reset") == 0) {
        loader_session(flushes_at_end);
        if (!sim_sees_reopen()) {
            // The new firmware starts as the device does: at its own speed.
            device_speed = start_speed;
            sim_set_line_speed(static_cast<uint32_t>(start_speed));
        }
        send(DEVICE_PROMPT);
    } else {
        send("?\r\n");
        send(DEVICE_PROMPT);
    }
}

// What a GPS without a fix sends, again and again: no product name, no
// prompt, no byte the dialogues wait for.
constexpr char FLOOD_LINE[] = "$GPRMC,,V,,,,,,,,,,N*53\r\n";

// A device that never stops talking and never listens, as a GPS or a
// modem on the wrong port: it sends until the link goes.
void flood_line()
{
    for (;;) {
        sim_write_text(FLOOD_LINE);
        // Take what the host sends, without waiting for it.
        for (int byte = sim_read_byte(1); byte != -1; byte = sim_read_byte(1))
            if (byte == -2)
                return;
    }
}

void chatter()
{
    const monotonic_time end = deadline_after_ms(chatter_ms);
    while (monotonic_clock::now() < end) {
        send("chatter from the device\r\n");
        sim_sleep_ms(20);
    }
}

void read_version(const char *name, const char *value)
{
    if (value == nullptr || *value == '\0' || std::strlen(value) > 40)
        sim_bad_option(name, value);
    version_text = value;
}

// A host speed is a line speed of the table, or 0 for any.
void read_speed(const char *name, const char *value)
{
    const long speed = sim_option_number(name, value, value, 0, 10000000);
    if (speed != 0 && get_baud(static_cast<int32_t>(speed)) == nullptr)
        sim_bad_option(name, value);
    device_speed = speed;
}

void read_download_echo(const char *name, const char *value)
{
    if (value != nullptr && std::strcmp(value, "none") == 0)
        dl_echo_none = true;
    else
        dl_echo_ms = static_cast<int>(sim_option_number(name, value, value, 0, 60000));
}

// Every option of the mode and what reads it.
constexpr auto OPTIONS = std::to_array<sim_option>({
    {.name = "version", .target = read_version},
    {.name = "silent", .target = &silent},
    {.name = "no-product", .target = &no_product},
    {.name = "version-first", .target = &version_first},
    {.name = "no-prompt-after-host", .target = &no_prompt_after_host},
    {.name = "speed", .target = read_speed},
    {.name = "echo-wrong", .target = &echo_wrong_at, .low = 1, .high = 1000000000},
    {.name = "wrong-byte", .target = &wrong_byte, .low = 0, .high = 255},
    {.name = "echo-stop", .target = &echo_stop_at, .low = 1, .high = 1000000000},
    {.name = "no-test-answer", .target = &no_test_answer},
    {.name = "noise", .target = &noise_bytes, .low = 0, .high = 100000},
    {.name = "vanish", .target = &vanish},
    {.name = "flood", .target = &flood},
    {.name = "chatter", .target = &chatter_ms, .low = 1, .high = 600000},
    {.name = "dl-echo", .target = read_download_echo},
    {.name = "reset-echo", .target = &reset_echo_ms, .low = 0, .high = 60000},
});

} // namespace

const sim_mode_options interpreter_options = {OPTIONS, USAGE};

uint32_t interpreter_start_speed()
{
    return static_cast<uint32_t>(device_speed != 0 ? device_speed : DEFAULT_START_SPEED);
}

void interpreter_run()
{
    // Nothing leaves a device that is switched off, whichever part of it
    // would answer.
    link_set_muted(silent);
    if (!sim_sees_reopen()) {
        // On a wire the line runs at the device's speed from the start.
        start_speed = static_cast<long>(interpreter_start_speed());
        device_speed = start_speed;
        // Nobody can be seen opening the line: a device that talks as it
        // comes up does so at once.
        if (chatter_ms > 0) {
            chattered = true;
            chatter();
        }
    }
    if (flood) {
        flood_line();
        return;
    }
    for (;;) {
        unsigned flushes = sim_flush_count();
        int byte = sim_read_byte(chatter_ms > 0 && !chattered ? 20 : -1);
        if (byte == -2)
            return;
        if (chatter_ms > 0 && !chattered && sim_flush_count() != flushes) {
            chattered = true;
            chatter();
        }
        if (byte < 0)
            continue;
        if (byte == DEVICE_INTERRUPT) {
            // Interrupt: the partial line is forgotten.
            line_length = 0;
            continue;
        }
        const unsigned flushes_at_byte = sim_flush_count();
        // Echo what the host types, at the host's speed only.
        if (speed_matches() && !echo_held())
            echo_byte(static_cast<unsigned char>(byte));
        if (byte == '\n' || byte == '\r') {
            if (speed_matches() && echo_held()) {
                line[line_length] = '\0';
                echo_held_line(line.data(), static_cast<unsigned char>(byte));
            }
            run_line(flushes_at_byte);
            continue;
        }
        if (line_length + 1 < line.size())
            line[line_length++] = static_cast<char>(byte);
    }
}
