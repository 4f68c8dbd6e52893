#include "device/firmware.h"

#include "common/input_file.h"
#include "device/device_reply.h"

#include "common/deadline.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// What the utility sends to stop the device and reset it into its loader.
constexpr std::array<unsigned char, 2> INTERRUPT = {0x03, 0x0A};
constexpr char RESET_COMMAND[] = "reset\n";

// The dialogue's time-outs come from the timing it is handed
// (common/device_timing.h).
//
// A reply that comes too late for its own send must not be read as the
// reply to the next (and every reply after it as the one before's). So
// what the loader still sends is taken up before a record goes again, and
// after the acknowledgement of a record that went more than once (the
// reply to its other send may still be on its way). A take-up ends once
// the line has been quiet for a whole reply window (a read with the
// record's time-out, which the port lengthens by its read constant), or
// at the timing's bound, for a loader that never falls quiet. A record
// taken at once has none: the transfer keeps the loader's own pace.
//
// The loader answers every send with one byte. While every earlier record
// send has had exactly one byte read after it, the first byte taken up
// after a send that timed out can be no other send's reply: when it is an
// acknowledgement, the record counts as taken (no error, no resend). Sent
// again, the loader would only take it twice, and after the end record,
// on which the device leaves its loader, nothing would acknowledge it and
// a whole update would fail. Any other count (a reply never seen, a byte
// more than one) leaves a byte on its way that cannot be told apart, and
// an acknowledgement taken up is then dropped.

// The reset's echo is read into the answer buffer, of which the first
// FIRMWARE_ANSWER_WINDOW bytes hold the loader's answers.
constexpr int32_t ECHO_SIZE = 32;
constexpr int32_t ANSWER_BUFFER_SIZE = ECHO_SIZE;

static_assert(ANSWER_BUFFER_SIZE >= FIRMWARE_ANSWER_WINDOW);

// A send the loader must acknowledge: what a failed write is, how long the
// acknowledgement may take, and the result of each way it can fail.
struct acknowledged_step {
    firmware_write what;
    firmware_result not_written;
    int32_t timeout;
    int32_t rest_timeout;
    firmware_result refused;
};

acknowledged_step sync_step(const device_timing &timing)
{
    return {firmware_write::sync, FIRMWARE_NOT_WRITTEN, timing.firmware_sync_ms, timing.firmware_sync_rest_ms,
            FIRMWARE_NO_SYNC};
}

acknowledged_step identifier_step(const device_timing &timing)
{
    return {firmware_write::identifier, FIRMWARE_IDENTIFIER_NOT_WRITTEN, timing.firmware_identifier_ms,
            timing.firmware_identifier_rest_ms, FIRMWARE_IDENTIFIER_REFUSED};
}
static_assert(sizeof RESET_COMMAND - 1 == 6);
static_assert(sizeof FIRMWARE_IDENTIFIER - 1 == 9);

// What a take-up read: its first byte and its count, and the first
// "buffer full" or "fatal" among its bytes (0: none of them).
struct late_replies {
    unsigned char first = 0;
    int32_t count = 0;
    unsigned char ending = 0;
};

// One update: the port it holds, its time-outs, the operator's side, what
// a failure tells, and the buffer the device's answers land in. The buffer is
// cleared only where the dialogue clears it: the prompt's window may show
// what the reset's echo left in it.
class loader_dialogue {
  public:
    loader_dialogue(serial_port &port, const device_timing &timing, firmware_watcher &watcher,
                    firmware_failure &failure)
            : port_(port), timing_(timing), watcher_(watcher), failure_(failure)
    {
    }

    bool open_again();
    firmware_result reset_into_loader();
    firmware_result greet_loader();
    firmware_result send_records(const firmware_file &file);

  private:
    bool write(const void *bytes, int32_t count, firmware_write what);
    int32_t read(unsigned char *into, int32_t size, int32_t timeout_ms);
    int32_t read_answer_window(int32_t first_timeout, int32_t rest_timeout);
    bool answer_holds(unsigned char byte, int32_t count) const;
    void clear_answer_window();
    firmware_result window_failed(firmware_result result);
    firmware_result acknowledged(const void *bytes, int32_t count, const acknowledged_step &step);
    firmware_result changed(firmware_change change, unsigned long line = 0);
    firmware_result lost();
    late_replies take_up_late_replies();
    void count_replies(int32_t count);
    firmware_result send_record(const char *line, size_t length, unsigned long number, int32_t &errors);

    serial_port &port_;
    const device_timing &timing_;
    firmware_watcher &watcher_;
    firmware_failure &failure_;
    std::array<unsigned char, ANSWER_BUFFER_SIZE> answer_{};
    // Whether every record send so far had exactly one byte read after it
    // before the next send.
    bool one_reply_each_ = true;
};

// The port opened again at the loader's speed (a network port keeps its
// connection: its server may refuse a quick new one).
bool loader_dialogue::open_again()
{
    if (!port_.reopen(FIRMWARE_SPEED, failure_.fault))
        return false;
    watcher_.port_opened(port_);
    return true;
}

// A failed read: the port's final fault, or an open that failed after all
// (a network server that closed before the reset was sent).
firmware_result loader_dialogue::lost()
{
    if (!port_.open_failed())
        return FIRMWARE_PORT_LOST;
    failure_.fault = port_.final_fault();
    return FIRMWARE_PORT_NOT_OPENED;
}

bool loader_dialogue::write(const void *bytes, int32_t count, firmware_write what)
{
    if (port_.write(bytes, count, failure_.fault) >= 0)
        return true;
    failure_.unwritten = what;
    return false;
}

// A read; once the port has failed for good, every later read comes back
// at once with nothing, and the dialogue stops at its next look.
int32_t loader_dialogue::read(unsigned char *into, int32_t size, int32_t timeout_ms)
{
    const int32_t got = port_.read(into, size, timeout_ms, failure_.fault);
    return got < 0 ? 0 : got;
}

// Reads one byte with the long time-out, then the rest of the answer
// window behind it with the short one; the total received.
int32_t loader_dialogue::read_answer_window(int32_t first_timeout, int32_t rest_timeout)
{
    failure_.first_read = read(answer_.data(), 1, first_timeout);
    failure_.rest_read = read(answer_.data() + 1, FIRMWARE_ANSWER_WINDOW - 1, rest_timeout);
    return failure_.first_read + failure_.rest_read;
}

bool loader_dialogue::answer_holds(unsigned char byte, int32_t count) const
{
    return count > 0 && std::memchr(answer_.data(), byte, static_cast<size_t>(count)) != nullptr;
}

void loader_dialogue::clear_answer_window()
{
    std::memset(answer_.data(), 0, FIRMWARE_ANSWER_WINDOW);
}

// The result of a window that did not hold its answer, with the window.
firmware_result loader_dialogue::window_failed(firmware_result result)
{
    std::memcpy(failure_.answer.data(), answer_.data(), failure_.answer.size());
    return result;
}

// Sends the step's bytes into a fresh window and waits for the loader's
// acknowledgement: FIRMWARE_OK, or the step's result for what went wrong.
firmware_result loader_dialogue::acknowledged(const void *bytes, int32_t count, const acknowledged_step &step)
{
    if (!write(bytes, count, step.what))
        return step.not_written;
    clear_answer_window();
    read_answer_window(step.timeout, step.rest_timeout);
    if (port_.failed())
        return FIRMWARE_PORT_LOST;
    if (!answer_holds(FIRMWARE_ACK, FIRMWARE_ANSWER_WINDOW))
        return window_failed(step.refused);
    return FIRMWARE_OK;
}

// Stops the device, lets the operator confirm and tells the device to
// restart into its loader. FIRMWARE_OK, or the result that stopped it.
firmware_result loader_dialogue::reset_into_loader()
{
    if (!write(INTERRUPT.data(), static_cast<int32_t>(INTERRUPT.size()), firmware_write::interrupt))
        return FIRMWARE_NOT_WRITTEN;
    drain_device(port_, timing_);
    if (port_.failed())
        return lost();

    watcher_.await_go_ahead();
    clear_answer_window();

    if (!write(RESET_COMMAND, sizeof RESET_COMMAND - 1, firmware_write::reset))
        return FIRMWARE_NOT_WRITTEN;
    // The device may be in its loader now: a server that closes from now on
    // has lost it, whatever it said before.
    port_.confirm_open();
    // An echo that came late would otherwise arrive after the reopen and
    // fill the window in which the loader's prompt is looked for.
    if (read(answer_.data(), 1, timing_.echo_first_byte_ms) > 0)
        read(answer_.data() + 1, ECHO_SIZE - 1, timing_.firmware_echo_rest_ms);
    return port_.failed() ? lost() : FIRMWARE_OK;
}

// Catches the loader's prompt, synchronises and identifies: FIRMWARE_OK,
// or the result of the step that failed.
firmware_result loader_dialogue::greet_loader()
{
    const int32_t received = read_answer_window(timing_.firmware_prompt_ms, timing_.firmware_prompt_rest_ms);
    if (port_.failed())
        return FIRMWARE_PORT_LOST;
    if (!answer_holds(FIRMWARE_PROMPT, received))
        return window_failed(FIRMWARE_NO_PROMPT);

    if (const firmware_result result = acknowledged(&FIRMWARE_SYNC, 1, sync_step(timing_)); result != FIRMWARE_OK)
        return result;
    watcher_.loader_synchronised();

    return acknowledged(FIRMWARE_IDENTIFIER, sizeof FIRMWARE_IDENTIFIER - 1, identifier_step(timing_));
}

bool stamp_unchanged(const firmware_file &file)
{
    file_stamp now;
    return take_file_stamp(file.fp, now) && now == file.stamp;
}

firmware_result loader_dialogue::changed(firmware_change change, unsigned long line)
{
    failure_.change = change;
    failure_.line = line;
    return FIRMWARE_FILE_CHANGED;
}

// Takes up what the loader still sends, until the line has been quiet for
// a reply window or the bound has passed.
late_replies loader_dialogue::take_up_late_replies()
{
    late_replies late;
    const int32_t bound = timing_.firmware_late_reply_take_up_ms;
    const int32_t quiet = timing_.firmware_record_reply_ms;
    const monotonic_time limit = deadline_after_ms(static_cast<uint64_t>(bound));
    for (int32_t left = bound; left > 0; left = milliseconds_until(limit)) {
        unsigned char byte = 0;
        if (read(&byte, 1, left < quiet ? left : quiet) == 0)
            break;
        if (late.count++ == 0)
            late.first = byte;
        if (late.ending == 0 && (byte == FIRMWARE_REPLY_BUFFER_FULL || byte == FIRMWARE_REPLY_FATAL))
            late.ending = byte;
    }
    return late;
}

// Counts the bytes read after a record send, before the next send.
void loader_dialogue::count_replies(int32_t count)
{
    if (count != 1)
        one_reply_each_ = false;
}

// Sends one record line (its carriage return appended) until the loader
// accepts it. FIRMWARE_OK, or the result that ended the transfer.
firmware_result loader_dialogue::send_record(const char *line, size_t length, unsigned long number, int32_t &errors)
{
    for (bool resent = false;; resent = true) {
        if (!write(line, static_cast<int32_t>(length), firmware_write::record))
            return FIRMWARE_RECORD_NOT_WRITTEN;
        // A received NUL never reaches the reader: 0 means no reply.
        answer_[0] = 0;
        const int32_t replied = read(answer_.data(), 1, timing_.firmware_record_reply_ms);
        if (port_.failed())
            return FIRMWARE_PORT_LOST;
        const unsigned char reply = answer_[0];
        if (reply == FIRMWARE_ACK) {
            // Taken, whatever the loader still says about its other send:
            // that must only not be read as the next record's reply.
            count_replies(resent ? replied + take_up_late_replies().count : replied);
            return port_.failed() ? FIRMWARE_PORT_LOST : FIRMWARE_OK;
        }
        late_replies late;
        if (replied == 0) {
            // Its reply may be on its way: the record is taken when it is
            // an acknowledgement that can only be this send's.
            const bool sole_replies = one_reply_each_;
            late = take_up_late_replies();
            if (port_.failed())
                return FIRMWARE_PORT_LOST;
            count_replies(late.count);
            if (sole_replies && late.first == FIRMWARE_ACK)
                return FIRMWARE_OK;
        }
        failure_.line = number;
        if (++errors >= FIRMWARE_MAX_ERRORS)
            return FIRMWARE_TOO_MANY_ERRORS;
        if (reply == FIRMWARE_REPLY_BUFFER_FULL)
            return FIRMWARE_LOADER_FULL;
        if (reply == FIRMWARE_REPLY_FATAL)
            return FIRMWARE_LOADER_FATAL;
        if (replied != 0) {
            // After a refusal an acknowledgement is a byte more than the
            // loader sends, and is dropped: the record goes again.
            late = take_up_late_replies();
            if (port_.failed())
                return FIRMWARE_PORT_LOST;
            count_replies(replied + late.count);
        }
        // A late "buffer full" or "fatal" ends the update as it would have
        // in time.
        if (late.ending == FIRMWARE_REPLY_BUFFER_FULL)
            return FIRMWARE_LOADER_FULL;
        if (late.ending == FIRMWARE_REPLY_FATAL)
            return FIRMWARE_LOADER_FATAL;
        watcher_.record_resent(reply, number);
    }
}

// Sends every record line of the file, each until the loader accepts it.
// FIRMWARE_OK, or the result that ended the transfer.
firmware_result loader_dialogue::send_records(const firmware_file &file)
{
    watcher_.records_begin();
    std::rewind(file.fp);
    // Read no further than the check could have: a file that grows while
    // it is sent never keeps the update reading.
    input_source source{file.fp};
    const int32_t total = file.summary.records;
    failure_.total = total;
    // A line piece, the carriage return appended to a record, a terminator.
    std::array<char, FIRMWARE_LINE_SIZE + 1> line{};
    uint32_t line_number = 0;
    int32_t sent = 0;
    int32_t errors = 0;
    uint64_t digest = INHEX_DIGEST_START;
    if (!stamp_unchanged(file))
        return changed(firmware_change::before_records);
    watcher_.transfer_started();

    for (int32_t read = 0; (read = read_hex_record(source, line.data(), FIRMWARE_LINE_SIZE, &line_number)) >= 0;) {
        auto length = static_cast<size_t>(read);
        const unsigned long number = line_number;
        // Nothing goes to the loader that was not checked.
        if (!stamp_unchanged(file))
            return changed(firmware_change::stamp, number);
        if (sent == total)
            return changed(firmware_change::record_too_many, number);
        if (const int32_t fault = inhex_record_fault(line.data(), length); fault != 0) {
            failure_.record_fault = fault;
            std::snprintf(failure_.record.data(), failure_.record.size(), "%s", line.data());
            return changed(firmware_change::record_unsound, number);
        }
        digest = inhex_digest_add(digest, line.data(), length);
        line[length++] = static_cast<char>(FIRMWARE_RECORD_END);
        line[length] = '\0';

        if (const firmware_result result = send_record(line.data(), length, number, errors); result != FIRMWARE_OK)
            return result;
        failure_.sent = ++sent;
        watcher_.record_accepted(sent, total);
    }
    if (source.over_limit())
        return changed(firmware_change::at_end);
    if (sent != total)
        return changed(firmware_change::records_missing);
    if (!stamp_unchanged(file) || digest != file.summary.digest)
        return changed(firmware_change::at_end);
    watcher_.records_done();
    return FIRMWARE_OK;
}

} // namespace

firmware_result firmware_update(serial_port &port, const device_timing &timing, const firmware_file &file,
                                firmware_watcher &watcher, firmware_failure &failure)
{
    loader_dialogue dialogue(port, timing, watcher, failure);
    watcher.port_opened(port);
    firmware_result result = dialogue.reset_into_loader();
    if (result == FIRMWARE_OK) {
        // The loader starts on a freshly opened line.
        if (!dialogue.open_again())
            return FIRMWARE_PORT_NOT_OPENED;
        result = dialogue.greet_loader();
        if (result == FIRMWARE_OK)
            result = dialogue.send_records(file);
    }
    if (result == FIRMWARE_PORT_LOST)
        failure.fault = port.final_fault();
    return result;
}
