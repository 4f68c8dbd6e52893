// The device's command interpreter: echoes what it receives, answers
// "version", switches its host speed on "host N", runs the serial test's
// echo mode, and hands over to the download receiver and the firmware
// loader. Fault options make it misbehave in the ways the utility must
// survive.
#include "sim/interpreter.h"

#include "sim/download_receiver.h"
#include "sim/firmware_loader.h"
#include "sim/link.h"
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

} // namespace

void interpreter::send(const char *text)
{
    link_.write_text(text);
}

void interpreter::send_byte(unsigned char byte)
{
    link_.write(&byte, 1);
}

// The device understands the host only while the line runs at its speed.
bool interpreter::speed_matches()
{
    return device_speed_ == 0 || static_cast<long>(link_.host_line_speed()) == device_speed_;
}

void interpreter::send_version()
{
    for (int i = 0; i < options_.noise_bytes; ++i)
        send_byte(0xB0);
    std::array<char, 160> reply{};
    if (options_.no_product)
        std::snprintf(reply.data(), reply.size(), "APRS Digipeater %s%s\r\n%s", DEVICE_VERSION_TAG,
                      options_.version_text, DEVICE_PROMPT);
    else if (options_.version_first)
        std::snprintf(reply.data(), reply.size(), "%s%s of the %s APRS Digipeater\r\n%s", DEVICE_VERSION_TAG,
                      options_.version_text, DEVICE_PRODUCT_NAME, DEVICE_PROMPT);
    else
        std::snprintf(reply.data(), reply.size(), "%s APRS Digipeater %s%s\r\n%s", DEVICE_PRODUCT_NAME,
                      DEVICE_VERSION_TAG, options_.version_text, DEVICE_PROMPT);
    send(reply.data());
}

// The serial test: every byte comes back until the interrupt.
void interpreter::serial_test()
{
    if (!options_.no_test_answer) {
        std::array<char, sizeof DEVICE_SERIAL_TEST_ANSWER + 2> answer{};
        std::snprintf(answer.data(), answer.size(), "%s\r\n", DEVICE_SERIAL_TEST_ANSWER);
        send(answer.data());
    }
    long count = 0;
    for (;;) {
        int byte = link_.read_byte(-1);
        if (byte == -2)
            return;
        if (byte < 0)
            continue;
        if (byte == DEVICE_INTERRUPT)
            break;
        ++count;
        if (options_.echo_stop_at != 0 && count >= options_.echo_stop_at)
            continue;
        if (options_.echo_wrong_at != 0 && count == options_.echo_wrong_at)
            link_.echo(static_cast<unsigned char>(options_.wrong_byte >= 0 ? options_.wrong_byte : byte ^ 0x20));
        else
            link_.echo(static_cast<unsigned char>(byte));
    }
    send("\r\n");
    send(DEVICE_PROMPT);
}

// Whether the echo of a line waits for its end: only when the echo of
// "download" or "reset" comes late or not at all, so that it can be told
// apart.
bool interpreter::echo_held() const
{
    return options_.dl_echo_ms >= 0 || options_.dl_echo_none || options_.reset_echo_ms >= 0;
}

// The echo of a line held back until its end.
void interpreter::echo_held_line(const char *text, unsigned char end)
{
    if (std::strcmp(text, "download") == 0) {
        if (options_.dl_echo_none)
            return;
        link_.sleep_ms(std::max(options_.dl_echo_ms, 0));
    } else if (std::strcmp(text, "reset") == 0) {
        link_.sleep_ms(std::max(options_.reset_echo_ms, 0));
    }
    for (const char *p = text; *p != '\0'; ++p)
        link_.echo(static_cast<unsigned char>(*p));
    link_.echo(end);
}

// flushes_at_end: the host's flushes counted when the line's end came,
// before its echo: the host cannot reopen for the loader before it has
// the echo, so a flush after that count is its reopen.
void interpreter::run_line(unsigned flushes_at_end)
{
    line_[line_length_] = '\0';
    const char *command = line_.data();
    line_length_ = 0;
    if (command[0] == '\0') {
        if (prompt_withheld_) {
            prompt_withheld_ = false;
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
            device_speed_ = speed;
            prompt_withheld_ = options_.no_prompt_after_host;
            // On a wire the device switches its own end, after the echo.
            link_.set_line_speed(static_cast<uint32_t>(speed));
        }
        return;
    }
    if (!speed_matches())
        return;
    if (std::strcmp(command, DEVICE_VERSION_COMMAND) == 0) {
        if (options_.vanish)
            link_.vanish();
        send_version();
    } else if (std::strcmp(command, DEVICE_SERIAL_TEST_COMMAND) == 0) {
        serial_test();
    } else if (std::strcmp(command, "download") == 0) {
        download_.session();
        send(DEVICE_PROMPT);
    } else if (std::strcmp(command, "reset") == 0) {
        loader_.session(flushes_at_end);
        if (!link_.sees_reopen()) {
            // The new firmware starts as the device does: at its own speed.
            device_speed_ = start_speed_;
            link_.set_line_speed(static_cast<uint32_t>(start_speed_));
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
void interpreter::flood_line()
{
    for (;;) {
        link_.write_text(FLOOD_LINE);
        // Take what the host sends, without waiting for it.
        for (int byte = link_.read_byte(1); byte != -1; byte = link_.read_byte(1))
            if (byte == -2)
                return;
    }
}

void interpreter::chatter()
{
    const monotonic_time end = deadline_after_ms(options_.chatter_ms);
    while (monotonic_clock::now() < end) {
        send("chatter from the device\r\n");
        link_.sleep_ms(20);
    }
}

namespace {

void read_version(interpreter_options &options, const char *name, const char *value)
{
    if (value == nullptr || *value == '\0' || std::strlen(value) > 40)
        sim_bad_option(name, value);
    options.version_text = value;
}

// A host speed is a line speed of the table, or 0 for any.
void read_speed(interpreter_options &options, const char *name, const char *value)
{
    const long speed = sim_option_number(name, value, value, 0, 10000000);
    if (speed != 0 && get_baud(static_cast<int32_t>(speed)) == nullptr)
        sim_bad_option(name, value);
    options.device_speed = speed;
}

void read_download_echo(interpreter_options &options, const char *name, const char *value)
{
    if (value != nullptr && std::strcmp(value, "none") == 0)
        options.dl_echo_none = true;
    else
        options.dl_echo_ms = static_cast<int>(sim_option_number(name, value, value, 0, 60000));
}

using option = sim_option<interpreter_options>;
using record = interpreter_options;

// Every option of the mode and what reads it.
constexpr auto OPTIONS = std::to_array<option>({
    {.name = "version", .target = read_version},
    {.name = "silent", .target = &record::silent},
    {.name = "no-product", .target = &record::no_product},
    {.name = "version-first", .target = &record::version_first},
    {.name = "no-prompt-after-host", .target = &record::no_prompt_after_host},
    {.name = "speed", .target = read_speed},
    {.name = "echo-wrong", .target = &record::echo_wrong_at, .low = 1, .high = 1000000000},
    {.name = "wrong-byte", .target = &record::wrong_byte, .low = 0, .high = 255},
    {.name = "echo-stop", .target = &record::echo_stop_at, .low = 1, .high = 1000000000},
    {.name = "no-test-answer", .target = &record::no_test_answer},
    {.name = "noise", .target = &record::noise_bytes, .low = 0, .high = 100000},
    {.name = "vanish", .target = &record::vanish},
    {.name = "flood", .target = &record::flood},
    {.name = "chatter", .target = &record::chatter_ms, .low = 1, .high = 600000},
    {.name = "dl-echo", .target = read_download_echo},
    {.name = "reset-echo", .target = &record::reset_echo_ms, .low = 0, .high = 60000},
});

bool read_option(sim_options &options, const char *name, const char *value)
{
    return sim_table_option<record>(OPTIONS, options.interpreter, name, value);
}

bool is_switch(const char *name)
{
    return sim_table_switch<record>(OPTIONS, name);
}

} // namespace

const sim_mode_options interpreter_option_table = {read_option, is_switch, USAGE};

uint32_t interpreter_start_speed(const interpreter_options &options)
{
    return static_cast<uint32_t>(options.device_speed != 0 ? options.device_speed : DEFAULT_START_SPEED);
}

interpreter::interpreter(sim_link &link, const interpreter_options &options, download_receiver &download,
                         firmware_loader &loader)
        : link_(link), options_(options), download_(download), loader_(loader), device_speed_(options.device_speed),
          start_speed_(DEFAULT_START_SPEED)
{
}

void interpreter::run()
{
    // Nothing leaves a device that is switched off, whichever part of it
    // would answer.
    link_.set_muted(options_.silent);
    if (!link_.sees_reopen()) {
        // On a wire the line runs at the device's speed from the start.
        start_speed_ = static_cast<long>(interpreter_start_speed(options_));
        device_speed_ = start_speed_;
        // Nobody can be seen opening the line: a device that talks as it
        // comes up does so at once.
        if (options_.chatter_ms > 0) {
            chattered_ = true;
            chatter();
        }
    }
    if (options_.flood) {
        flood_line();
        return;
    }
    for (;;) {
        unsigned flushes = link_.flush_count();
        int byte = link_.read_byte(options_.chatter_ms > 0 && !chattered_ ? 20 : -1);
        if (byte == -2)
            return;
        if (options_.chatter_ms > 0 && !chattered_ && link_.flush_count() != flushes) {
            chattered_ = true;
            chatter();
        }
        if (byte < 0)
            continue;
        if (byte == DEVICE_INTERRUPT) {
            // Interrupt: the partial line is forgotten.
            line_length_ = 0;
            continue;
        }
        const unsigned flushes_at_byte = link_.flush_count();
        // Echo what the host types, at the host's speed only.
        if (speed_matches() && !echo_held())
            link_.echo(static_cast<unsigned char>(byte));
        if (byte == '\n' || byte == '\r') {
            if (speed_matches() && echo_held()) {
                line_[line_length_] = '\0';
                echo_held_line(line_.data(), static_cast<unsigned char>(byte));
            }
            run_line(flushes_at_byte);
            continue;
        }
        if (line_length_ + 1 < line_.size())
            line_[line_length_++] = static_cast<char>(byte);
    }
}
