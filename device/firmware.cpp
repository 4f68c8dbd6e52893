#include "device/firmware.h"

#include "common/console.h"
#include "common/console_input.h"
#include "common/file_stamp.h"
#include "common/input_file.h"
#include "common/printable_name.h"
#include "device/connection.h"
#include "device/device_reply.h"
#include "hexfile/inhexverify.h"
#include "serial/serial_port.h"

#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int32_t FIRMWARE_SPEED = 19200;

// What the utility sends to the device and its loader.
constexpr std::array<unsigned char, 2> INTERRUPT = {0x03, 0x0A};
constexpr char RESET_COMMAND[] = "reset\n";
constexpr unsigned char FIRMSYNC = 0x16;
constexpr char IDENTIFIER_NAME[] = "BrNdBx";
constexpr char IDENTIFIER_VERSION[] = "1.0";
constexpr unsigned char RECORD_END = 0x0D;

// What the loader sends.
constexpr unsigned char FIRMWARE_PROMPT = 0x05;
constexpr unsigned char ACKNOWLEDGE = 0x06;
constexpr unsigned char REPLY_NO_START = 0x11;
constexpr unsigned char REPLY_BAD_CHECKSUM = 0x12;
constexpr unsigned char REPLY_VALIDATION = 0x15;
constexpr unsigned char REPLY_BUFFER_FULL = 0x17;
constexpr unsigned char REPLY_FATAL = 0x18;

// Time-outs of the dialogue, in milliseconds.
constexpr int32_t ECHO_TIMEOUT = 50;
constexpr int32_t PROMPT_TIMEOUT = 20000;
constexpr int32_t PROMPT_REST_TIMEOUT = 100;
constexpr int32_t SYNC_TIMEOUT = 20000;
constexpr int32_t SYNC_REST_TIMEOUT = 30;
constexpr int32_t IDENTIFIER_TIMEOUT = 5000;
constexpr int32_t IDENTIFIER_REST_TIMEOUT = 200;
constexpr int32_t RECORD_TIMEOUT = 100;

constexpr int32_t ECHO_SIZE = 32;
// The part of reply_buffer in which the loader's answers are looked for.
constexpr int32_t ANSWER_WINDOW = 20;
constexpr int32_t MAX_UPDATE_ERRORS = 10;
constexpr int UPDATE_MINUTES = 5;

// The progress line: the text part, the bar.
constexpr size_t PROGRESS_TEXT_CHARS = 21;
constexpr int PROGRESS_BAR_CHARS = 59;

static_assert(sizeof reply_buffer >= static_cast<size_t>(ANSWER_WINDOW));
static_assert(sizeof RESET_COMMAND - 1 == 6);

int64_t wall_clock_seconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}

// Counts of the two reads of an answer window.
struct window_counts {
    int32_t first;
    int32_t rest;
};

// Reads one byte into reply_buffer with the long time-out, then the rest
// of the answer window behind it with the short one.
window_counts read_answer_window(int32_t first_timeout, int32_t rest_timeout)
{
    window_counts counts{};
    counts.first = read_port(port_name, reply_buffer, 1, first_timeout);
    counts.rest = read_port(port_name, reply_buffer + 1, ANSWER_WINDOW - 1, rest_timeout);
    return counts;
}

bool answer_holds(unsigned char byte, int32_t count)
{
    return count > 0 && std::memchr(reply_buffer, byte, static_cast<size_t>(count)) != nullptr;
}

void clear_answer_window()
{
    std::memset(reply_buffer, 0, ANSWER_WINDOW);
}

void print_read_report(window_counts counts)
{
    con_print("\nRead #1 got %d char%s\n", counts.first, counts.first == 1 ? "" : "s");
    con_print("Read #2 got %d char%s:\n", counts.rest, counts.rest == 1 ? "" : "s");
}

// The answer window, printable bytes as themselves, others in hex.
void print_answer_window()
{
    for (int32_t i = 0; i < ANSWER_WINDOW; ++i) {
        const unsigned c = reply_buffer[i];
        if (c >= 0x20 && c <= 0x7e)
            con_print("%c ", c);
        else
            con_print("[%02x] ", c);
    }
    con_print("\n");
}

// Stops the device, lets the operator confirm and tells the device to
// restart into its loader. FIRMWARE_OK, or FIRMWARE_NOT_WRITTEN.
int32_t reset_into_loader()
{
    if (write_port(port_name, INTERRUPT.data(), static_cast<int32_t>(INTERRUPT.size())) < 0) {
        con_print("\n\a\aError: wrote interrupt character, got error on port %s\n", port_name);
        return FIRMWARE_NOT_WRITTEN;
    }
    drain_device(reply_buffer, sizeof reply_buffer);

    con_print("\n\a\aWARNING! The Brindlebox Firmware is about to be updated!\n"
              "This will take less than %d minutes.\n"
              "Do NOT interrupt the process once started!\n"
              "If power is interrupted during this process you may not be able\n"
              "to communicate with the Brindlebox due to firmware corruption.\n"
              "If this happens correct the power problem and restart this entire process.\n"
              "\nType the Enter key when you are ready to continue...",
              UPDATE_MINUTES);
    // Any line, or the end of the input, lets the update go on.
    read_console(reinterpret_cast<char *>(reply_buffer), sizeof reply_buffer, console_line::answer);
    clear_answer_window();

    if (write_port(port_name, RESET_COMMAND, sizeof RESET_COMMAND - 1) < 0) {
        con_print("\n\a\aError: wrote reset command, got error on port %s\n", port_name);
        return FIRMWARE_NOT_WRITTEN;
    }
    read_port(port_name, reply_buffer, ECHO_SIZE, ECHO_TIMEOUT);
    return FIRMWARE_OK;
}

// Catches the loader's prompt, synchronises and identifies: FIRMWARE_OK, or the
// result of the step that failed.
int32_t greet_loader()
{
    window_counts counts = read_answer_window(PROMPT_TIMEOUT, PROMPT_REST_TIMEOUT);
    const int32_t received = counts.first + counts.rest;
    if (!answer_holds(FIRMWARE_PROMPT, received)) {
        con_print("\n\a\aError: did not receive the Brindlebox Firmware prompt!\n");
        print_read_report(counts);
        for (int32_t i = 0; i < received; ++i)
            con_print("0x%02x ", static_cast<unsigned>(reply_buffer[i]));
        con_print("\n");
        return FIRMWARE_NO_PROMPT;
    }

    if (write_port(port_name, &FIRMSYNC, 1) < 0) {
        con_print("\n\a\aError: wrote FIRMSYNC sync character, got error on port %s\n", port_name);
        return FIRMWARE_NOT_WRITTEN;
    }
    clear_answer_window();
    counts = read_answer_window(SYNC_TIMEOUT, SYNC_REST_TIMEOUT);
    if (!answer_holds(ACKNOWLEDGE, ANSWER_WINDOW)) {
        con_print("\n\a\aError: did not synchronize with the Brindlebox!\n");
        print_read_report(counts);
        print_answer_window();
        return FIRMWARE_NO_SYNC;
    }
    con_print("\a\nConnected at %ld\n", static_cast<long>(FIRMWARE_SPEED));

    std::array<char, sizeof IDENTIFIER_NAME + sizeof IDENTIFIER_VERSION> identifier{};
    std::snprintf(identifier.data(), identifier.size(), "%s%s", IDENTIFIER_NAME, IDENTIFIER_VERSION);
    const auto identifier_length = static_cast<int32_t>(std::strlen(identifier.data()));
    if (write_port(port_name, identifier.data(), identifier_length) < 0) {
        con_print("\n\a\aError: wrote %s identifier, got error on port %s\n", identifier.data(), port_name);
        return FIRMWARE_IDENTIFIER_NOT_WRITTEN;
    }
    clear_answer_window();
    counts = read_answer_window(IDENTIFIER_TIMEOUT, IDENTIFIER_REST_TIMEOUT);
    if (!answer_holds(ACKNOWLEDGE, ANSWER_WINDOW)) {
        con_print("\n\a\aError: did not receive %s identifier acknowledgement!\n", IDENTIFIER_NAME);
        print_read_report(counts);
        print_answer_window();
        return FIRMWARE_IDENTIFIER_REFUSED;
    }
    return FIRMWARE_OK;
}

// The file as it was checked, to prove that what is read for sending is
// the same.
struct checked_file {
    const char *name;
    std::FILE *fp;
    file_stamp stamp;
    inhex_summary summary;
};

bool stamp_unchanged(const checked_file &file)
{
    file_stamp now;
    return take_file_stamp(file.fp, now) && now == file.stamp;
}

// The message of a difference; `detail` (may be empty) tells what differs.
// Once the progress line has begun, the message starts a line of its own.
void report_changed(const checked_file &file, bool after_progress, const char *detail = "")
{
    con_print("%s\a\aError: Firmware file %s changed since it was checked%s!\n", after_progress ? "\n" : "",
              shown_name(file.name).c_str(), detail);
}

// The progress line's text after `sent` of `total` records, with its
// leading carriage return, into line.
using progress_text = std::array<char, PROGRESS_TEXT_CHARS + PROGRESS_BAR_CHARS + 1>;
void format_progress(int32_t sent, int32_t total, progress_text &line);

// Shows the progress after the record `sent` of `total` was accepted.
void show_progress(int32_t sent, int32_t total, firmware_progress_style style)
{
    if (style == firmware_progress_style::redrawn) {
        firmware_progress(sent, total);
        return;
    }
    // A line only where a new tenth of the records is reached: the last
    // record always reaches the tenth tenth.
    const auto tenth = [total](int32_t count) { return static_cast<int64_t>(count) * 10 / total; };
    if (tenth(sent) == tenth(sent - 1))
        return;
    progress_text line{};
    format_progress(sent, total, line);
    con_print("%s\n", line.data() + 1);
}

// Sends every record line of the file, each until the loader accepts it.
// FIRMWARE_OK, or the result that ended the transfer.
int32_t send_records(const checked_file &file, firmware_progress_style style)
{
    con_print("\n\n");
    std::rewind(file.fp);
    const int32_t total = file.summary.records;
    // A line piece, the carriage return appended to a record, a terminator.
    std::array<char, FIRMWARE_LINE_SIZE + 1> line{};
    uint32_t line_number = 0;
    int32_t sent = 0;
    int32_t errors = 0;
    uint64_t digest = INHEX_DIGEST_START;
    if (!stamp_unchanged(file)) {
        report_changed(file, false);
        return FIRMWARE_FILE_CHANGED;
    }
    firmware_start_time = firmware_clock();

    for (int32_t read = 0;
         (read = read_hex_record(file.fp, line.data(), FIRMWARE_LINE_SIZE, &line_number)) >= 0;) {
        auto length = static_cast<size_t>(read);
        const unsigned long number = line_number;
        // Nothing goes to the loader that was not checked.
        if (!stamp_unchanged(file)) {
            report_changed(file, true);
            return FIRMWARE_FILE_CHANGED;
        }
        if (sent == total) {
            std::array<char, 64> detail{};
            std::snprintf(detail.data(), detail.size(), ": a record too many on line %lu", number);
            report_changed(file, true, detail.data());
            return FIRMWARE_FILE_CHANGED;
        }
        if (const int32_t fault = inhex_record_fault(line.data(), length); fault != 0) {
            con_print("\n");
            inhex_report_fault(fault, line.data(), number);
            report_changed(file, false);
            return FIRMWARE_FILE_CHANGED;
        }
        digest = inhex_digest_add(digest, line.data(), length);
        line[length++] = static_cast<char>(RECORD_END);
        line[length] = '\0';

        for (;;) {
            if (write_port(port_name, line.data(), static_cast<int32_t>(length)) < 0) {
                con_print("\a\aError: wrote FIRMSYNC attention character, got error on port %s\n", port_name);
                return FIRMWARE_RECORD_NOT_WRITTEN;
            }
            // A received NUL never reaches the reader: 0 means no reply.
            reply_buffer[0] = 0;
            read_port(port_name, reply_buffer, 1, RECORD_TIMEOUT);
            const unsigned char reply = reply_buffer[0];
            if (reply == ACKNOWLEDGE) {
                ++sent;
                show_progress(sent, total, style);
                break;
            }
            if (++errors >= MAX_UPDATE_ERRORS) {
                con_print("\n\a\aError: maximum Firmware updating errors (%d) encountered- aborting!\n",
                          MAX_UPDATE_ERRORS);
                return FIRMWARE_TOO_MANY_ERRORS;
            }
            switch (reply) {
            case 0:
                con_print("\n\a\aError: Firmware updating error: timed out on Line %lu, resending.\n", number);
                break;
            case REPLY_NO_START:
                con_print("\n\a\aError: Firmware updating error: didn't get start character on Line %lu, "
                          "resending.\n",
                          number);
                break;
            case REPLY_BAD_CHECKSUM:
                con_print("\n\a\aError: Firmware updating error: bad record checksum on Line %lu, resending.\n",
                          number);
                break;
            case REPLY_VALIDATION:
                con_print("\n\a\aError: Firmware updating error: validation on Line %lu, resending.\n", number);
                break;
            case REPLY_BUFFER_FULL:
                con_print("\n\a\aError: Firmware updating error: buffer full on Line %lu- aborting!\n", number);
                return FIRMWARE_LOADER_FULL;
            case REPLY_FATAL:
                con_print("\n\a\aError: Firmware updating error: fatal on Line %lu- aborting!\n", number);
                return FIRMWARE_LOADER_FATAL;
            default:
                con_print("\n\a\aError: Firmware updating error: unknown (0x%02x) on Line %lu, resending.\n",
                          static_cast<unsigned>(reply), number);
                break;
            }
        }
    }
    if (sent != total) {
        std::array<char, 64> detail{};
        std::snprintf(detail.data(), detail.size(), ": it ended after %d of its %d records", static_cast<int>(sent),
                      static_cast<int>(total));
        report_changed(file, true, detail.data());
        return FIRMWARE_FILE_CHANGED;
    }
    if (!stamp_unchanged(file) || digest != file.summary.digest) {
        report_changed(file, true);
        return FIRMWARE_FILE_CHANGED;
    }
    // The last progress line of a log already ended its line.
    if (style == firmware_progress_style::redrawn)
        con_print("\n");
    return FIRMWARE_OK;
}

} // namespace

int64_t firmware_start_time = 0;
int64_t (*firmware_clock)() = wall_clock_seconds;

int32_t firmware(int32_t port, const char *file_name, const firmware_settings &settings)
{
    std::array<char, 16> name{};
    std::snprintf(name.data(), name.size(), "COM%d", static_cast<int>(port));
    return firmware_on(name.data(), file_name, settings);
}

int32_t firmware_on(const char *port, const char *file_name, const firmware_settings &settings)
{
    if (file_name == nullptr) {
        con_print("firmware: Error: param filename is invalid\n");
        return FIRMWARE_NO_FILE_NAME;
    }
    std::FILE *fp = open_input_file(file_name);
    if (fp == nullptr)
        return FIRMWARE_CANNOT_OPEN;
    checked_file file{file_name, fp, {}, {}};
    // Stamped before the check, so that a change while it reads counts too.
    // A file that cannot be stamped keeps the empty stamp, which no later
    // look matches: it is refused before its first record.
    take_file_stamp(fp, file.stamp);
    if (inhex_check_file(fp, file.summary) < 1) {
        con_print("\a\aError: Firmware file has some kind of error!\n");
        std::fclose(fp);
        return FIRMWARE_BAD_FILE;
    }
    if (!file.summary.end_record)
        con_print("\a\aWarning: no end-of-file record in Firmware file: it may be cut short\n");

    std::snprintf(port_name, sizeof port_name, "%s", port);
    if (open_port(port_name, FIRMWARE_SPEED) != 0) {
        con_print("\a\aError: could not open COM port %s\n", port_name);
        std::fclose(fp);
        return FIRMWARE_PORT_NOT_OPENED;
    }
    int32_t result = reset_into_loader();
    if (result == 0) {
        // The loader starts on a freshly opened line.
        close_port();
        if (open_port(port_name, FIRMWARE_SPEED) != 0) {
            con_print("\a\aError: could not open COM port %s\n", port_name);
            std::fclose(fp);
            return FIRMWARE_PORT_NOT_OPENED;
        }
        result = greet_loader();
        if (result == 0)
            result = send_records(file, settings.progress);
    }
    close_port();
    con_print("Disconnected\n");
    std::fclose(fp);
    return result;
}

namespace {

void format_progress(int32_t sent, int32_t total, progress_text &line)
{
    // Unsigned differences wrap instead of overflowing on a clock gone astray.
    const auto elapsed =
        static_cast<int64_t>(static_cast<uint64_t>(firmware_clock()) - static_cast<uint64_t>(firmware_start_time));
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

void firmware_progress(int32_t sent, int32_t total)
{
    progress_text line{};
    format_progress(sent, total, line);
    con_print("%s", line.data());
}
