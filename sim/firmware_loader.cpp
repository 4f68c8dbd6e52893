// The emulated device's firmware loader: after "reset" it waits for the
// host to reopen its port (on a wire, where that cannot be seen: for its
// boot delay, then it announces itself again and again until answered),
// announces itself, answers the sync character
// and the host's identifier, then checks each Intel HEX record line (ended
// by a carriage return) and answers it with one byte. Options name a file
// for the accepted records and a log, and inject faults into the answers.
#include "sim/firmware_loader.h"

#include "sim/link.h"

#include "common/chars.h"
#include "common/deadline.h"
#include "common/device_protocol.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The loader answers any record it cannot take (too long, not hex, a
// wrong length or checksum) with the byte the host reads as a bad checksum.
constexpr unsigned char BAD_RECORD = FIRMWARE_REPLY_BAD_CHECKSUM;

constexpr int REOPEN_WAIT_MS = 10000; // for the host to reopen after "reset"
constexpr int SYNC_WAIT_MS = 25000;   // for the sync character
constexpr int BYTE_TIMEOUT_MS = 1000; // between the bytes of the identifier or a line
constexpr int WAIT_SLICE_MS = 100;
// On a wire the prompt is sent again this often until the sync character
// comes: the host may still be reopening its port when the first leaves.
// Not much more often: the host takes up what follows the prompt it
// caught before it answers, and a prompt sent after that lands in the
// window in which it waits for the sync acknowledgement.
constexpr int PROMPT_REPEAT_MS = 200;
static_assert(PROMPT_REPEAT_MS > FIRMWARE_PROMPT_REST_MS + FIRMWARE_SYNC_REST_MS);
constexpr int MAX_LINE = 600; // longer lines are refused whole

// Bytes sent before a prompt or an acknowledgement when noise is asked
// for: text, control bytes and bytes above 0x7e, never 0x00, 0x05 or 0x06.
constexpr std::array<unsigned char, 20> NOISE = {'B',  'o',  'o',  't', ' ', 'v',  '1',  0xa5, 0x1b, 0x7f,
                                                 0x80, 0xff, 0x01, '.', '.', 0x0d, 0x0a, '#',  '~',  0x07};

} // namespace

// How late the answers to a record leave, in ms (0: on time).
int firmware_loader::answer_lateness(int record) const
{
    for (int i = 0; i < options_.late_count; ++i)
        if (options_.late_records[static_cast<size_t>(i)].record == record)
            return options_.late_records[static_cast<size_t>(i)].ms;
    return 0;
}

// The planned answer to this send of a record: a byte, -1 for silence, or
// -2 when nothing is planned.
int firmware_loader::planned_answer(int record, int send) const
{
    for (int i = 0; i < options_.fault_count; ++i) {
        const record_fault &fault = options_.faults[static_cast<size_t>(i)];
        if (fault.record == record && send <= fault.sends)
            return fault.reply;
    }
    return -2;
}

// `count` noise bytes followed by `byte`, in one write.
void firmware_loader::send_after_noise(int count, unsigned char byte)
{
    std::array<unsigned char, LOADER_MAX_NOISE + 1> bytes{};
    for (int i = 0; i < count; ++i)
        bytes[static_cast<size_t>(i)] = NOISE[static_cast<size_t>(i) % NOISE.size()];
    bytes[static_cast<size_t>(count)] = byte;
    link_.write(bytes.data(), static_cast<size_t>(count) + 1);
}

// Appends the texts to the log as one line's pieces; the log is opened
// for each line, so that it is complete whenever the device vanishes.
void firmware_loader::log_line(std::initializer_list<const char *> texts) const
{
    if (options_.log_out == nullptr)
        return;
    std::FILE *log = std::fopen(options_.log_out, "ab");
    if (log == nullptr)
        return;
    for (const char *text : texts)
        std::fputs(text, log);
    std::fclose(log);
}

// One log line per record line received: record number, send number,
// answer, the line as it came.
void firmware_loader::log_record(int record, int send, int answer, const char *line) const
{
    char head[48];
    if (answer < 0)
        std::snprintf(head, sizeof head, "record %d send %d none ", record, send);
    else
        std::snprintf(head, sizeof head, "record %d send %d 0x%02x ", record, send, static_cast<unsigned>(answer));
    log_line({head, line, "\n"});
}

namespace {

// The loader's own check of a record line (without its carriage return):
// the mark, hex digits only, the byte count matching the line, a zero sum.
unsigned char check_record(const char *line, int length)
{
    if (length < 1 || line[0] != ':')
        return FIRMWARE_REPLY_NO_START;
    if (length < 11 || (length - 1) % 2 != 0)
        return BAD_RECORD;
    unsigned sum = 0;
    std::array<int, (MAX_LINE - 1) / 2> bytes{};
    int count = (length - 1) / 2;
    for (int i = 0; i < count; ++i) {
        const int high = digit_value(line[1 + 2 * i]);
        const int low = digit_value(line[2 + 2 * i]);
        if (high >= 16 || low >= 16)
            return BAD_RECORD;
        bytes[static_cast<size_t>(i)] = high * 16 + low;
        sum += static_cast<unsigned>(bytes[static_cast<size_t>(i)]);
    }
    if (count != bytes[0] + 5 || (sum & 0xFFu) != 0)
        return BAD_RECORD;
    return FIRMWARE_ACK;
}

} // namespace

// Waits for the host to reopen its port (it flushes the line when it
// does), throwing away what it sends meanwhile. False when it does not.
bool firmware_loader::wait_for_reopen(unsigned flushes_before)
{
    for (int waited = 0; waited < REOPEN_WAIT_MS; waited += WAIT_SLICE_MS) {
        if (link_.flush_count() != flushes_before)
            return true;
        if (link_.read_byte(WAIT_SLICE_MS) == -2)
            return false;
    }
    return link_.flush_count() != flushes_before;
}

// Reads until the sync character comes, or `until`.
firmware_loader::sync_wait firmware_loader::sync_by(monotonic_time until)
{
    for (int left = milliseconds_until(until); left > 0; left = milliseconds_until(until)) {
        const int byte = link_.read_byte(left);
        if (byte == FIRMWARE_SYNC)
            return sync_wait::came;
        if (byte == -2)
            return sync_wait::link_gone;
    }
    return sync_wait::time_out;
}

// On a wire: the device restarts into its loader. What it was sending
// leaves first; then it takes in nothing for the boot delay and comes up
// at the loader's speed. False when the link is gone.
bool firmware_loader::boot()
{
    link_.set_line_speed(static_cast<uint32_t>(FIRMWARE_SPEED));
    const monotonic_time booted = deadline_after_ms(static_cast<uint64_t>(options_.boot_delay_ms));
    for (int left = milliseconds_until(booted); left > 0; left = milliseconds_until(booted))
        if (link_.read_byte(left) == -2)
            return false;
    return true;
}

// On a wire: announces the loader until the sync character comes, as long
// as the pty mode waits for it.
bool firmware_loader::prompt_until_sync()
{
    const monotonic_time give_up = deadline_after_ms(SYNC_WAIT_MS);
    while (monotonic_clock::now() < give_up) {
        send_after_noise(options_.prompt_noise, FIRMWARE_PROMPT);
        const sync_wait sync = sync_by(deadline_after_ms(PROMPT_REPEAT_MS));
        if (sync != sync_wait::time_out)
            return sync == sync_wait::came;
    }
    return false;
}

bool firmware_loader::read_identifier()
{
    std::array<char, sizeof FIRMWARE_IDENTIFIER> received{};
    for (size_t i = 0; i + 1 < received.size(); ++i) {
        int byte = link_.read_byte(i == 0 ? SYNC_WAIT_MS : BYTE_TIMEOUT_MS);
        if (byte < 0)
            return false;
        received[i] = static_cast<char>(byte);
    }
    if (std::strcmp(received.data(), FIRMWARE_IDENTIFIER) != 0) {
        log_line({"identifier refused\n"});
        return false;
    }
    return true;
}

// After a refusal: stays silent, so that the interpreter's prompt does not
// reach a host still waiting for the loader, until the host reopens its
// port, the link goes, or the host has surely given up.
void firmware_loader::linger()
{
    link_.ignore_until_reopen(SYNC_WAIT_MS);
}

namespace {

// An end-of-file record (type 01): after it the device leaves its loader
// and starts the firmware it has received.
bool is_end_of_file(const char *line, int length)
{
    return length >= 9 && line[7] == '0' && line[8] == '1';
}

} // namespace

// Receives record lines until the end-of-file record has been accepted or
// the host stops sending.
void firmware_loader::receive_records(std::FILE *out)
{
    int record = 1; // accepted records + 1: resends keep the number
    int send = 0;
    std::array<char, MAX_LINE + 1> line{};
    for (;;) {
        // The first byte of the next record line; none when none came in
        // time or the host reopened its port, or the link is gone.
        int byte = link_.wait_first_byte(options_.record_wait_ms);
        if (byte < 0)
            return;
        int length = 0;
        if (byte != FIRMWARE_RECORD_END) {
            line[0] = static_cast<char>(byte);
            int rest = 0;
            byte = link_.read_until(reinterpret_cast<unsigned char *>(line.data()) + 1, MAX_LINE - 1,
                                    FIRMWARE_RECORD_END, BYTE_TIMEOUT_MS, &rest);
            length = 1 + rest;
        }
        if (byte == -2)
            return;
        const bool too_long = length > MAX_LINE;
        if (too_long)
            length = MAX_LINE;
        line[static_cast<size_t>(length)] = '\0';
        ++send;

        int answer = planned_answer(record, send);
        if (answer == -2)
            answer = (too_long || byte < 0) ? BAD_RECORD : check_record(line.data(), length);
        if (record == options_.vanish_record)
            link_.vanish();
        log_record(record, send, answer, line.data());
        if (answer < 0)
            continue;
        // A late answer leaves while the loader reads on, as a loader that
        // is slow to answer but not to listen.
        const unsigned char reply = static_cast<unsigned char>(answer);
        link_.write_late(&reply, 1, answer_lateness(record));
        if (answer == FIRMWARE_ACK) {
            if (out != nullptr) {
                std::fputs(line.data(), out);
                std::fputc('\n', out);
                std::fflush(out);
            }
            if (is_end_of_file(line.data(), length))
                return;
            ++record;
            send = 0;
        }
    }
}

firmware_loader::firmware_loader(sim_link &link, const loader_options &options) : link_(link), options_(options) {}

void firmware_loader::session(unsigned flushes_before)
{
    const bool sees_reopen = link_.sees_reopen();
    if (sees_reopen ? !wait_for_reopen(flushes_before) : !boot())
        return;
    link_.sleep_ms(options_.prompt_delay_ms);
    if (!options_.send_prompt) {
        linger();
        return;
    }
    if (sees_reopen) {
        send_after_noise(options_.prompt_noise, FIRMWARE_PROMPT);
        if (sync_by(deadline_after_ms(SYNC_WAIT_MS)) != sync_wait::came)
            return;
    } else if (!prompt_until_sync()) {
        return;
    }
    if (!options_.ack_sync) {
        linger();
        return;
    }
    send_after_noise(options_.sync_noise, FIRMWARE_ACK);

    if (!read_identifier() || !options_.ack_identifier) {
        linger();
        return;
    }
    send_after_noise(options_.identifier_noise, FIRMWARE_ACK);

    std::FILE *out = nullptr;
    if (options_.records_out != nullptr) {
        out = std::fopen(options_.records_out, "wb");
        if (out == nullptr)
            std::fprintf(stderr, "brindlesim: cannot write %s\n", options_.records_out);
    }
    receive_records(out);
    if (out != nullptr)
        std::fclose(out);
}
