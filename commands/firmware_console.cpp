#include "commands/firmware_console.h"

#include "common/console.h"
#include "common/console_input.h"

#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int UPDATE_MINUTES = 5;

// The progress line: the text part, the bar.
constexpr size_t PROGRESS_TEXT_CHARS = 21;
constexpr int PROGRESS_BAR_CHARS = 59;

// The progress line's text after `sent` of `total` records, `elapsed`
// seconds after the start, with its leading carriage return.
using progress_text = std::array<char, PROGRESS_TEXT_CHARS + PROGRESS_BAR_CHARS + 1>;
void format_progress(int64_t elapsed, int32_t sent, int32_t total, progress_text &line)
{
    const auto done = static_cast<uint32_t>(sent);
    const auto all = static_cast<uint32_t>(total);
    const double fraction = all == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(all);

    uint32_t to_completion = 0;
    if (fraction != 0.0) {
        const double projected = std::trunc(static_cast<double>(elapsed) / fraction);
        // Only a value inside the 64-bit range converts; none outside it occurs
        // with a real clock.
        if (projected > -9.0e18 && projected < 9.0e18)
            to_completion = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(projected)) -
                                                  static_cast<uint64_t>(elapsed));
    }

    std::array<char, 128> text{};
    std::snprintf(text.data(), text.size(), "\r%3" PRId64 "s TTC %3lus %4.1f%% ", elapsed,
                  static_cast<unsigned long>(to_completion), fraction * 100.0);
    text[PROGRESS_TEXT_CHARS] = '\0';

    int bar = PROGRESS_BAR_CHARS;
    if (fraction * PROGRESS_BAR_CHARS < PROGRESS_BAR_CHARS)
        bar = static_cast<int>(fraction * PROGRESS_BAR_CHARS);
    line = {};
    std::memcpy(line.data(), text.data(), PROGRESS_TEXT_CHARS + 1);
    std::memset(line.data() + std::strlen(line.data()), '=', static_cast<size_t>(bar));
}

} // namespace

void firmware_console::port_opened(serial_port &port)
{
    port.watch(settings_.io_watcher);
}

void firmware_console::await_go_ahead()
{
    con_print("\n\a\aWARNING! The Brindlebox Firmware is about to be updated!\n"
              "This will take less than %d minutes.\n"
              "Do NOT interrupt the process once started!\n"
              "If power is interrupted during this process you may not be able\n"
              "to communicate with the Brindlebox due to firmware corruption.\n"
              "If this happens correct the power problem and restart this entire process.\n"
              "\nType the Enter key when you are ready to continue...",
              UPDATE_MINUTES);
    // Any line, or the end of the input, lets the update go on.
    std::array<char, 1024> line{};
    read_console(line.data(), static_cast<int>(line.size()), console_line::answer);
}

void firmware_console::loader_synchronised()
{
    con_print("\a\nConnected at %ld\n", static_cast<long>(FIRMWARE_SPEED));
}

void firmware_console::records_begin()
{
    con_print("\n\n");
}

void firmware_console::transfer_started()
{
    start_time_ = settings_.timing.clock_seconds();
}

void firmware_console::record_accepted(int32_t sent, int32_t total)
{
    if (settings_.progress == firmware_progress_style::lines) {
        // A line only where a new tenth of the records is reached: the last
        // record always reaches the tenth tenth.
        const auto tenth = [total](int32_t count) { return static_cast<int64_t>(count) * 10 / total; };
        if (tenth(sent) == tenth(sent - 1))
            return;
    }
    // Unsigned differences wrap instead of overflowing on a clock gone astray.
    const auto elapsed =
        static_cast<int64_t>(static_cast<uint64_t>(settings_.timing.clock_seconds()) - static_cast<uint64_t>(start_time_));
    progress_text line{};
    format_progress(elapsed, sent, total, line);
    if (settings_.progress == firmware_progress_style::lines)
        con_print("%s\n", line.data() + 1);
    else
        con_print("%s", line.data());
}

void firmware_console::record_resent(unsigned char reply, unsigned long line)
{
    switch (reply) {
    case 0: con_print("\n\a\aError: Firmware updating error: timed out on Line %lu, resending.\n", line); break;
    case FIRMWARE_REPLY_NO_START:
        con_print("\n\a\aError: Firmware updating error: didn't get start character on Line %lu, resending.\n", line);
        break;
    case FIRMWARE_REPLY_BAD_CHECKSUM:
        con_print("\n\a\aError: Firmware updating error: bad record checksum on Line %lu, resending.\n", line);
        break;
    case FIRMWARE_REPLY_VALIDATION:
        con_print("\n\a\aError: Firmware updating error: validation on Line %lu, resending.\n", line);
        break;
    default:
        con_print("\n\a\aError: Firmware updating error: unknown (0x%02x) on Line %lu, resending.\n",
                  static_cast<unsigned>(reply), line);
        break;
    }
}

void firmware_console::records_done()
{
    // The last progress line of a log already ended its line.
    if (settings_.progress == firmware_progress_style::redrawn)
        con_print("\n");
}
