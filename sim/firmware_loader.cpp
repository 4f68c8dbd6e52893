// The emulated device's firmware loader: after "reset" it waits for the
// host to reopen its port (on a wire, where that cannot be seen: for its
// boot delay, then it announces itself again and again until answered),
// announces itself, answers the sync character
// and the host's identifier, then checks each Intel HEX record line (ended
// by a carriage return) and answers it with one byte. Options name a file
// for the accepted records and a log, and inject faults into the answers.
#include "sim/sim.h"
#include "sim/sim_options.h"

#include "common/chars.h"
#include "common/deadline.h"
#include "common/device_protocol.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The loader answers any record it cannot take (too long, not hex, a
// wrong length or checksum) with the byte the host reads as a bad checksum.
constexpr unsigned char BAD_RECORD = FIRMWARE_REPLY_BAD_CHECKSUM;

constexpr int REOPEN_WAIT_MS = 10000; // for the host to reopen after "reset"
constexpr int SYNC_WAIT_MS = 25000;   // for the sync character
constexpr int BYTE_TIMEOUT_MS = 1000; // between the bytes of the identifier or a line
constexpr int WAIT_SLICE_MS = 100;
constexpr int DEFAULT_RECORD_WAIT_MS = 3000;
constexpr int DEFAULT_PROMPT_DELAY_MS = 100;
constexpr int DEFAULT_BOOT_DELAY_MS = 300;
// On a wire the prompt is sent again this often until the sync character
// comes: the host may still be reopening its port when the first leaves.
// Not much more often: the host takes up what follows the prompt it
// caught before it answers, and a prompt sent after that lands in the
// window in which it waits for the sync acknowledgement.
constexpr int PROMPT_REPEAT_MS = 200;
static_assert(PROMPT_REPEAT_MS > FIRMWARE_PROMPT_REST_MS + FIRMWARE_SYNC_REST_MS);
constexpr int MAX_LINE = 600; // longer lines are refused whole
constexpr int MAX_NOISE = 64;
constexpr int MAX_FAULTS = 32;
constexpr int MAX_LATE_MS = 60000;

// Bytes sent before a prompt or an acknowledgement when noise is asked
// for: text, control bytes and bytes above 0x7e, never 0x00, 0x05 or 0x06.
constexpr std::array<unsigned char, 20> NOISE = {'B',  'o',  'o',  't', ' ', 'v',  '1',  0xa5, 0x1b, 0x7f,
                                                 0x80, 0xff, 0x01, '.', '.', 0x0d, 0x0a, '#',  '~',  0x07};

// A planned answer to a record: `reply` (-1: none) to its first `sends` sends.
struct record_fault {
    int record;
    int reply;
    int sends;
};

// A record whose every answer leaves `ms` late.
struct late_record {
    int record;
    int ms;
};

// The options, as --help tells them.
constexpr char USAGE[] = "Firmware loader (records are numbered from 1; a resend keeps its number):\n"
                         "  --fw-out FILE          write each accepted record line (a line per record)\n"
                         "  --fw-log FILE          append a line per record line received: number, send,\n"
                         "                         answer, the line\n"
                         "  --fw-no-prompt         never announce the loader (no 0x05)\n"
                         "  --fw-no-sync-ack       do not acknowledge the sync character\n"
                         "  --fw-no-id-ack         do not acknowledge the identifier\n"
                         "  --fw-prompt-noise N    send N other bytes before the prompt (0..64)\n"
                         "  --fw-sync-noise N      send N other bytes before the sync acknowledgement\n"
                         "  --fw-id-noise N        send N other bytes before the identifier acknowledgement\n"
                         "  --fw-prompt-delay MS   pause after the host reopened its port (default 100); with\n"
                         "                         --device, after the boot delay\n"
                         "  --boot-delay MS        --device: after \"reset\", the device takes MS ms to start\n"
                         "                         its loader (default 300), which then sends its prompt\n"
                         "                         every 200 ms until the sync character comes\n"
                         "  --fw-wait MS           wait for the next record line (default 3000); the loader\n"
                         "                         leaves at once after the end-of-file record\n"
                         "  --fw-reply R:B[:K]     answer byte B to the first K (default 1) sends of record R\n"
                         "  --fw-silent R[:K]      give no answer to the first K (default 1) sends of record R\n"
                         "  --fw-late R:MS         answer every send of record R MS ms late (0..60000; up\n"
                         "                         to 32 times), reading on meanwhile: a send that comes\n"
                         "                         in between is answered in its turn, after it\n"
                         "  --fw-vanish R          exit (the line hangs up) when record R arrives\n"
                         "  (--fw-reply and --fw-silent may be given up to 32 times in all)\n";

// Options.
const char *records_out = nullptr;
const char *log_out = nullptr;
bool send_prompt = true;
bool ack_sync = true;
bool ack_identifier = true;
int prompt_noise = 0;
int sync_noise = 0;
int identifier_noise = 0;
int prompt_delay_ms = DEFAULT_PROMPT_DELAY_MS;
int boot_delay_ms = DEFAULT_BOOT_DELAY_MS;
int record_wait_ms = DEFAULT_RECORD_WAIT_MS;
std::array<record_fault, MAX_FAULTS> faults{};
int fault_count = 0;
std::array<late_record, MAX_FAULTS> late_records{};
int late_count = 0;
int vanish_record = 0; // leave the line when this record arrives

// "R" or "R:K" for a silent record, "R:B" or "R:B:K" for a reply byte.
void add_fault(const char *name, const char *value, bool silent)
{
    if (fault_count == MAX_FAULTS)
        sim_bad_option(name, value);
    record_fault fault{0, -1, 1};
    const char *rest = nullptr;
    fault.record = static_cast<int>(sim_option_number(name, value, value, 1, 1000000, &rest));
    if (!silent) {
        if (*rest != ':')
            sim_bad_option(name, value);
        fault.reply = static_cast<int>(sim_option_number(name, rest + 1, value, 1, 0xFF, &rest));
    }
    if (*rest == ':')
        fault.sends = static_cast<int>(sim_option_number(name, rest + 1, value, 1, 1000000, nullptr));
    else if (*rest != '\0')
        sim_bad_option(name, value);
    faults[static_cast<size_t>(fault_count++)] = fault;
}

// "R:MS": record R's answers leave MS ms late.
void add_late(const char *name, const char *value)
{
    if (late_count == MAX_FAULTS)
        sim_bad_option(name, value);
    const char *rest = nullptr;
    late_record late{};
    late.record = static_cast<int>(sim_option_number(name, value, value, 1, 1000000, &rest));
    if (*rest != ':')
        sim_bad_option(name, value);
    late.ms = static_cast<int>(sim_option_number(name, rest + 1, value, 0, MAX_LATE_MS));
    late_records[static_cast<size_t>(late_count++)] = late;
}

// How late the answers to a record leave, in ms (0: on time).
int answer_lateness(int record)
{
    for (int i = 0; i < late_count; ++i)
        if (late_records[static_cast<size_t>(i)].record == record)
            return late_records[static_cast<size_t>(i)].ms;
    return 0;
}

// The planned answer to this send of a record: a byte, -1 for silence, or
// -2 when nothing is planned.
int planned_answer(int record, int send)
{
    for (int i = 0; i < fault_count; ++i) {
        const record_fault &fault = faults[static_cast<size_t>(i)];
        if (fault.record == record && send <= fault.sends)
            return fault.reply;
    }
    return -2;
}

// `count` noise bytes followed by `byte`, in one write.
void send_after_noise(int count, unsigned char byte)
{
    std::array<unsigned char, MAX_NOISE + 1> bytes{};
    for (int i = 0; i < count; ++i)
        bytes[static_cast<size_t>(i)] = NOISE[static_cast<size_t>(i) % NOISE.size()];
    bytes[static_cast<size_t>(count)] = byte;
    sim_write(bytes.data(), static_cast<size_t>(count) + 1);
}

// Appends the texts to the log as one line's pieces; the log is opened
// for each line, so that it is complete whenever the device vanishes.
void log_line(std::initializer_list<const char *> texts)
{
    if (log_out == nullptr)
        return;
    std::FILE *log = std::fopen(log_out, "ab");
    if (log == nullptr)
        return;
    for (const char *text : texts)
        std::fputs(text, log);
    std::fclose(log);
}

// One log line per record line received: record number, send number,
// answer, the line as it came.
void log_record(int record, int send, int answer, const char *line)
{
    char head[48];
    if (answer < 0)
        std::snprintf(head, sizeof head, "record %d send %d none ", record, send);
    else
        std::snprintf(head, sizeof head, "record %d send %d 0x%02x ", record, send, static_cast<unsigned>(answer));
    log_line({head, line, "\n"});
}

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

// Waits for the host to reopen its port (it flushes the line when it
// does), throwing away what it sends meanwhile. False when it does not.
bool wait_for_reopen(unsigned flushes_before)
{
    for (int waited = 0; waited < REOPEN_WAIT_MS; waited += WAIT_SLICE_MS) {
        if (sim_flush_count() != flushes_before)
            return true;
        if (sim_read_byte(WAIT_SLICE_MS) == -2)
            return false;
    }
    return sim_flush_count() != flushes_before;
}

enum class sync_wait {
    came,
    time_out, // what else came meanwhile was dropped
    link_gone
};

// Reads until the sync character comes, or `until`.
sync_wait sync_by(monotonic_time until)
{
    for (int left = milliseconds_until(until); left > 0; left = milliseconds_until(until)) {
        const int byte = sim_read_byte(left);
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
bool boot()
{
    sim_set_line_speed(static_cast<uint32_t>(FIRMWARE_SPEED));
    const monotonic_time booted = deadline_after_ms(static_cast<uint64_t>(boot_delay_ms));
    for (int left = milliseconds_until(booted); left > 0; left = milliseconds_until(booted))
        if (sim_read_byte(left) == -2)
            return false;
    return true;
}

// On a wire: announces the loader until the sync character comes, as long
// as the pty mode waits for it.
bool prompt_until_sync()
{
    const monotonic_time give_up = deadline_after_ms(SYNC_WAIT_MS);
    while (monotonic_clock::now() < give_up) {
        send_after_noise(prompt_noise, FIRMWARE_PROMPT);
        const sync_wait sync = sync_by(deadline_after_ms(PROMPT_REPEAT_MS));
        if (sync != sync_wait::time_out)
            return sync == sync_wait::came;
    }
    return false;
}

bool read_identifier()
{
    std::array<char, sizeof FIRMWARE_IDENTIFIER> received{};
    for (size_t i = 0; i + 1 < received.size(); ++i) {
        int byte = sim_read_byte(i == 0 ? SYNC_WAIT_MS : BYTE_TIMEOUT_MS);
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
void linger()
{
    sim_ignore_until_reopen(SYNC_WAIT_MS);
}

// The first byte of the next record line; -1 when none came in time or the
// host reopened its port, -2 when the link is gone.
int wait_record_start()
{
    return sim_wait_first_byte(record_wait_ms);
}

// An end-of-file record (type 01): after it the device leaves its loader
// and starts the firmware it has received.
bool is_end_of_file(const char *line, int length)
{
    return length >= 9 && line[7] == '0' && line[8] == '1';
}

// Receives record lines until the end-of-file record has been accepted or
// the host stops sending.
void receive_records(std::FILE *out)
{
    int record = 1; // accepted records + 1: resends keep the number
    int send = 0;
    std::array<char, MAX_LINE + 1> line{};
    for (;;) {
        int byte = wait_record_start();
        if (byte < 0)
            return;
        int length = 0;
        if (byte != FIRMWARE_RECORD_END) {
            line[0] = static_cast<char>(byte);
            int rest = 0;
            byte = sim_read_until(reinterpret_cast<unsigned char *>(line.data()) + 1, MAX_LINE - 1, FIRMWARE_RECORD_END,
                                  BYTE_TIMEOUT_MS, &rest);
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
        if (record == vanish_record)
            sim_vanish();
        log_record(record, send, answer, line.data());
        if (answer < 0)
            continue;
        // A late answer leaves while the loader reads on, as a loader that
        // is slow to answer but not to listen.
        const unsigned char reply = static_cast<unsigned char>(answer);
        sim_write_late(&reply, 1, answer_lateness(record));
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

void read_reply(const char *name, const char *value)
{
    add_fault(name, value, false);
}

void read_silence(const char *name, const char *value)
{
    add_fault(name, value, true);
}

// Every option of the mode and what reads it.
constexpr auto OPTIONS = std::to_array<sim_option>({
    {.name = "fw-out", .target = &records_out},
    {.name = "fw-log", .target = &log_out},
    {.name = "fw-no-prompt", .target = &send_prompt, .flag_value = false},
    {.name = "fw-no-sync-ack", .target = &ack_sync, .flag_value = false},
    {.name = "fw-no-id-ack", .target = &ack_identifier, .flag_value = false},
    {.name = "fw-prompt-noise", .target = &prompt_noise, .low = 0, .high = MAX_NOISE},
    {.name = "fw-sync-noise", .target = &sync_noise, .low = 0, .high = MAX_NOISE},
    {.name = "fw-id-noise", .target = &identifier_noise, .low = 0, .high = MAX_NOISE},
    {.name = "fw-prompt-delay", .target = &prompt_delay_ms, .low = 0, .high = 600000},
    {.name = "boot-delay", .target = &boot_delay_ms, .low = 0, .high = 600000},
    {.name = "fw-wait", .target = &record_wait_ms, .low = 1, .high = 600000},
    {.name = "fw-vanish", .target = &vanish_record, .low = 1, .high = 1000000},
    // A record's planned answer, or its silence: these may be given again
    // and again.
    {.name = "fw-reply", .target = read_reply},
    {.name = "fw-silent", .target = read_silence},
    {.name = "fw-late", .target = add_late},
});

} // namespace

const sim_mode_options loader_options = {OPTIONS, USAGE};

void loader_session(unsigned flushes_before)
{
    const bool sees_reopen = sim_sees_reopen();
    if (sees_reopen ? !wait_for_reopen(flushes_before) : !boot())
        return;
    sim_sleep_ms(prompt_delay_ms);
    if (!send_prompt) {
        linger();
        return;
    }
    if (sees_reopen) {
        send_after_noise(prompt_noise, FIRMWARE_PROMPT);
        if (sync_by(deadline_after_ms(SYNC_WAIT_MS)) != sync_wait::came)
            return;
    } else if (!prompt_until_sync()) {
        return;
    }
    if (!ack_sync) {
        linger();
        return;
    }
    send_after_noise(sync_noise, FIRMWARE_ACK);

    if (!read_identifier() || !ack_identifier) {
        linger();
        return;
    }
    send_after_noise(identifier_noise, FIRMWARE_ACK);

    std::FILE *out = nullptr;
    if (records_out != nullptr) {
        out = std::fopen(records_out, "wb");
        if (out == nullptr)
            std::fprintf(stderr, "brindlesim: cannot write %s\n", records_out);
    }
    receive_records(out);
    if (out != nullptr)
        std::fclose(out);
}
