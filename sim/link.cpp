// The emulator's link to the host over its line (line.h).
//
// The line tells of the host's flushes of its input, which the utility
// does on every open of the port, where it can see them (the emulator's
// own pseudo-terminal); they are counted by sim_flush_count.
//
// A pseudo-terminal moves bytes at once. In line-speed mode the link
// plays a real line at the speed the host set on it: a byte the host
// wrote arrives only once its 10 bit times have passed after the byte
// before it, and a byte the device sends reaches the host only after its
// own 10 bit times have passed. The device may look at bytes that are
// still on their way (the pseudo-terminal has them already), which saves
// it waiting for each, but nothing it sends leaves before the bytes it
// has taken have arrived and the reply latency has passed, so the host
// sees exactly a device on a real line. Both directions run at once:
// bytes to send wait in a queue with their due times and go out from
// every wait of the device.
#include "sim/link.h"

#include "common/wire_trace.h"
#include "sim/link_name.h"
#include "sim/pacing_queue.h"
#include "sim/pty_line.h"
#include "sim/wire_line.h"
#include "sim/sim.h"

#include "common/deadline.h"
#include "common/line_time.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The line the device plays on.
sim_line *line = nullptr;
pty_line own_line;
wire_line given_line;
std::FILE *record_file = nullptr;
bool nul_bytes = false;
bool muted = false;
unsigned flushes = 0;
// On a wire: how long a device fallen silent stays so. The host's reopen
// cannot end it there; this outlasts the longest wait of the utility for
// an answer (20 s for the loader's acknowledgements).
int wire_silence_ms = 25000;
volatile std::sig_atomic_t stop_requested = 0;
// The signal mask of the waits: the stop signals let in.
sigset_t wait_mask{};

bool line_speed_mode = false;
microseconds reply_latency{0};
// The speed the host has set on the line, read at every read of the master.
uint32_t line_speed = 0;

// Bytes received from the host and not yet handed out; timed in
// line-speed mode only.
pacing_queue received;
// Bytes to send to the host: in line-speed mode all of them; otherwise a
// late answer and whatever the device sends after it, which may not
// overtake it.
pacing_queue to_send;

// Line-speed mode: when the last byte handed to the device arrives.
monotonic_time handed_due{};

// How long a send waits for the host's side to take bytes before the
// rest is lost, as on a line that nobody listens to.
constexpr milliseconds SEND_WAIT{500};

// The wait from now until `when` for ppoll; false once it has passed.
bool wait_until(monotonic_time when, timespec *wait)
{
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(when - monotonic_clock::now()).count();
    if (left <= 0)
        return false;
    *wait = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    return true;
}

void record(const unsigned char *data, size_t size)
{
    if (record_file == nullptr || size == 0)
        return;
    std::fwrite(data, 1, size, record_file);
    std::fflush(record_file);
}

void read_line_speed()
{
    line_speed = line->speed();
}

// One read of the master: data goes to the received bytes, status bytes
// are counted. Returns false when the link is gone.
bool take_packet()
{
    if (received.start != 0)
        received.compact(line_speed_mode);
    const size_t room = received.bytes.size() - received.end;
    if (room == 0)
        return true;
    unsigned char *const data = received.bytes.data() + received.end;
    const line_input input = line->read(data, room);
    if (input.event == line_event::gone)
        return false;
    if (input.event == line_event::data) {
        const size_t count = input.count;
        if (line_speed_mode) {
            // The bytes follow each other on the line from the moment they
            // were seen, or from the end of the bytes before them.
            read_line_speed();
            received.pace(count, monotonic_clock::now(), line_speed);
        }
        received.end += count;
        record(data, count);
        trace_bytes(data, count, "received %lu", static_cast<unsigned long>(count));
    } else if (input.event == line_event::flushed) {
        ++flushes;
        trace_event("the host flushed its input (it reopened the line)");
    }
    return true;
}

// Line-speed mode: writes the bytes whose time has come. Bytes the host
// does not take for SEND_WAIT are lost.
void send_due()
{
    if (to_send.start == to_send.end)
        return;
    const monotonic_time at = monotonic_clock::now();
    size_t due = to_send.start;
    while (due < to_send.end && to_send.due[due] <= at)
        ++due;
    while (to_send.start < due) {
        ssize_t n = line->write(to_send.bytes.data() + to_send.start, due - to_send.start);
        if (n > 0) {
            trace_bytes(to_send.bytes.data() + to_send.start, static_cast<size_t>(n), "sent %ld", static_cast<long>(n));
            to_send.start += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if ((n < 0 && errno != EAGAIN) || at - to_send.due[to_send.start] > SEND_WAIT)
            to_send.start = to_send.end; // nobody takes the bytes: they are lost
        break;
    }
    if (to_send.start == to_send.end)
        to_send.start = to_send.end = 0;
}

// The next time a queued byte is due, or none.
bool next_send_due(monotonic_time *when)
{
    if (to_send.start == to_send.end)
        return false;
    *when = to_send.due[to_send.start];
    return true;
}

// How long a stop goes on taking up what the host has sent: a host that
// never falls quiet must not hold the stop up.
constexpr milliseconds FINISH_TAKE_UP{500};

[[noreturn]] void finish_run()
{
    // Take up whatever the host has sent already, so the record is whole.
    received.start = received.end = 0;
    const monotonic_time give_up = monotonic_clock::now() + FINISH_TAKE_UP;
    for (int left = milliseconds_until(give_up); left > 0; left = milliseconds_until(give_up)) {
        pollfd watch{line->fd(), POLLIN, 0};
        if (poll(&watch, 1, left < 100 ? left : 100) <= 0 || (watch.revents & POLLIN) == 0)
            break;
        received.start = received.end = 0;
        if (!take_packet())
            break;
    }
    if (record_file != nullptr)
        std::fclose(record_file);
    trace_event("stopped");
    trace_stop();
    link_release();
    std::exit(0);
}

void check_stop()
{
    if (stop_requested != 0)
        finish_run();
}

// Waits until `when` without taking anything from the line; a stop
// signal ends the wait and the run.
void rest_until(monotonic_time when)
{
    for (;;) {
        check_stop();
        timespec wait{};
        if (!wait_until(when, &wait))
            return;
        ppoll(nullptr, 0, &wait, &wait_mask);
    }
}

// Waits until `until` (or without end when `forever`), sending due bytes
// and taking what the host sends on the way. Returns early, true, once
// something came from the host when `until_input`; false when the link is
// gone.
bool pump(monotonic_time until, bool forever, bool until_input)
{
    for (;;) {
        check_stop();
        send_due();
        monotonic_time wake = until;
        bool bounded = !forever;
        if (monotonic_time due{}; next_send_due(&due) && (!bounded || due < wake)) {
            wake = due;
            bounded = true;
        }
        timespec wait{};
        if (bounded && !wait_until(wake, &wait)) {
            if (!forever && wake == until)
                return true;
            continue;
        }
        pollfd watch{line->fd(), POLLIN, 0};
        int ready = ppoll(&watch, 1, bounded ? &wait : nullptr, &wait_mask);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (ready == 0)
            continue;
        if ((watch.revents & POLLIN) == 0 || !take_packet())
            return false;
        if (until_input)
            return true;
    }
}

bool sending_queued()
{
    return to_send.start != to_send.end;
}

// Queues bytes to go out at the line's pace (at once, outside line-speed
// mode), behind what is queued; an answer leaves after the reply latency
// and `late` more, an echo at once.
void queue_to_send(const unsigned char *bytes, size_t size, bool answer, microseconds late)
{
    while (size > 0) {
        if (to_send.end == to_send.bytes.size()) {
            // Full: let the line take some before queueing more.
            if (to_send.start == 0) {
                monotonic_time due{};
                if (next_send_due(&due) && !pump(due, false, false))
                    return;
                send_due();
                if (to_send.start == 0)
                    return; // nobody takes the bytes: they are lost
            }
            to_send.compact(true);
        }
        const monotonic_time at = monotonic_clock::now();
        const monotonic_time taken = at > handed_due ? at : handed_due;
        const monotonic_time ready = answer ? taken + reply_latency + late : taken;
        const size_t room = to_send.bytes.size() - to_send.end;
        const size_t count = size < room ? size : room;
        std::memcpy(to_send.bytes.data() + to_send.end, bytes, count);
        to_send.pace(count, ready, line_speed_mode ? line_speed : 0);
        to_send.end += count;
        bytes += count;
        size -= count;
    }
    send_due();
}

// Writes bytes to the host at once; waits for room up to SEND_WAIT, in
// a wait that a stop signal ends: a device sending to a host that is gone
// may go on for long.
void write_now(const unsigned char *bytes, size_t length)
{
    size_t sent = 0;
    const monotonic_time deadline = monotonic_clock::now() + SEND_WAIT;
    while (sent < length) {
        check_stop();
        ssize_t n = line->write(bytes + sent, length - sent);
        if (n > 0) {
            trace_bytes(bytes + sent, static_cast<size_t>(n), "sent %ld", static_cast<long>(n));
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        timespec wait{};
        if (!wait_until(deadline, &wait))
            return; // nobody takes the bytes: they are lost
        pollfd watch{line->fd(), POLLOUT, 0};
        ppoll(&watch, 1, &wait, &wait_mask);
    }
}

// Line-speed mode: the device takes held bytes up to `last` (an index).
void hand_out_through(size_t last)
{
    if (line_speed_mode && received.due[last] > handed_due)
        handed_due = received.due[last];
}

} // namespace

const char *link_open()
{
    if (!own_line.open())
        return nullptr;
    line = &own_line;
    read_line_speed();
    return own_line.name();
}

bool link_open_device(const char *path, uint32_t speed)
{
    if (!given_line.open(path, speed))
        return false;
    line = &given_line;
    read_line_speed();
    return true;
}

void link_set_silence(int ms)
{
    wire_silence_ms = ms;
}

bool link_record(const char *path)
{
    record_file = std::fopen(path, "wb");
    return record_file != nullptr;
}

void link_set_nul_bytes(bool on)
{
    nul_bytes = on;
}

void link_set_muted(bool on)
{
    muted = on;
}

void link_set_line_speed_mode(bool on, uint32_t latency_us)
{
    line_speed_mode = on;
    reply_latency = microseconds(latency_us);
    // Wake-ups as close to the bytes' due times as the system allows.
    if (on)
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

uint32_t link_host_line_speed()
{
    read_line_speed();
    return line_speed;
}

void link_block_stop_signals()
{
    sigset_t stops{};
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, &wait_mask);
    sigdelset(&wait_mask, SIGTERM);
    sigdelset(&wait_mask, SIGINT);
    sigdelset(&wait_mask, SIGHUP);
}

void link_request_stop()
{
    stop_requested = 1;
}

int sim_read_byte(int timeout_ms)
{
    // The usual case first: a byte is held.
    if (received.start < received.end && stop_requested == 0 && !line_speed_mode && !sending_queued())
        return received.bytes[received.start++];

    const bool forever = timeout_ms < 0;
    const monotonic_time deadline = forever ? monotonic_time{} : monotonic_clock::now() + milliseconds(timeout_ms);
    for (;;) {
        check_stop();
        send_due();
        if (received.start < received.end) {
            // Held, but on a paced line it must arrive in time.
            if (line_speed_mode && !forever && received.due[received.start] > deadline) {
                if (!pump(deadline, false, false))
                    return -2;
                return -1;
            }
            hand_out_through(received.start);
            return received.bytes[received.start++];
        }
        received.start = received.end = 0;
        if (!forever && monotonic_clock::now() >= deadline)
            return -1;
        const unsigned flushes_before = flushes;
        if (!pump(deadline, forever, true))
            return -2;
        if (flushes != flushes_before && received.start == received.end)
            return -1; // the host reopened its port: whoever waits wants to know at once
    }
}

int sim_read_until(unsigned char *buffer, int size, int end_byte, int gap_ms, int *count)
{
    *count = 0;
    for (;;) {
        // Everything held up to and including the end byte, in one piece.
        size_t at = received.start;
        while (at < received.end && received.bytes[at] != end_byte)
            ++at;
        const bool found = at < received.end;
        const size_t take = (found ? at + 1 : received.end) - received.start;
        if (take > 0) {
            hand_out_through(received.start + take - 1);
            const size_t stored = found ? take - 1 : take;
            for (size_t i = 0; i < stored; ++i, ++*count)
                if (*count < size)
                    buffer[*count] = received.bytes[received.start + i];
            received.start += take;
            if (found)
                return end_byte;
        }
        // Nothing more held: the next byte must come within the gap.
        const int byte = sim_read_byte(gap_ms);
        if (byte < 0 || byte == end_byte)
            return byte;
        if (*count < size)
            buffer[*count] = static_cast<unsigned char>(byte);
        ++*count;
    }
}

int sim_read_bytes(unsigned char *buffer, int count, int gap_ms)
{
    int got = 0;
    while (got < count) {
        const size_t held = received.end - received.start;
        const size_t take = held < static_cast<size_t>(count - got) ? held : static_cast<size_t>(count - got);
        if (take > 0) {
            hand_out_through(received.start + take - 1);
            std::memcpy(buffer + got, received.bytes.data() + received.start, take);
            received.start += take;
            got += static_cast<int>(take);
            continue;
        }
        const int byte = sim_read_byte(gap_ms);
        if (byte == -2)
            return -2;
        if (byte < 0)
            break;
        buffer[got++] = static_cast<unsigned char>(byte);
    }
    return got;
}

namespace {

void send_bytes(const void *data, size_t size, bool answer, microseconds late)
{
    if (muted)
        return;
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::array<unsigned char, 1024> out{};
    while (size > 0) {
        // With NUL bytes on, each byte goes out behind a 0x00.
        size_t take =
            nul_bytes ? (size < out.size() / 2 ? size : out.size() / 2) : (size < out.size() ? size : out.size());
        size_t length = 0;
        for (size_t i = 0; i < take; ++i) {
            if (nul_bytes)
                out[length++] = 0x00;
            out[length++] = bytes[i];
        }
        bytes += take;
        size -= take;
        if (line_speed_mode || late.count() > 0 || sending_queued())
            queue_to_send(out.data(), length, answer, late);
        else
            write_now(out.data(), length);
    }
}

} // namespace

void sim_write(const void *data, size_t size)
{
    send_bytes(data, size, true, microseconds(0));
}

void sim_write_late(const void *data, size_t size, int late_ms)
{
    send_bytes(data, size, true, milliseconds(late_ms > 0 ? late_ms : 0));
}

void sim_echo(unsigned char byte)
{
    send_bytes(&byte, 1, false, microseconds(0));
}

void sim_write_text(const char *text)
{
    sim_write(text, std::strlen(text));
}

unsigned sim_flush_count()
{
    return flushes;
}

namespace {
constexpr int WAIT_SLICE_MS = 100; // how often a wait looks for a reopened port
}

int sim_wait_first_byte(int wait_ms)
{
    unsigned at_start = flushes;
    for (int waited = 0; waited < wait_ms; waited += WAIT_SLICE_MS) {
        int byte = sim_read_byte(WAIT_SLICE_MS);
        if (byte != -1)
            return byte;
        if (flushes != at_start)
            return -1;
    }
    return -1;
}

void sim_ignore_until_reopen(int wait_ms)
{
    if (!line->sees_reopen()) {
        // No reopen to be seen: a silence of fixed length.
        const monotonic_time end = monotonic_clock::now() + milliseconds(wire_silence_ms);
        for (int left = milliseconds_until(end); left > 0; left = milliseconds_until(end))
            if (sim_read_byte(left) == -2)
                return;
        return;
    }
    unsigned at_start = flushes;
    for (int waited = 0; waited < wait_ms; waited += WAIT_SLICE_MS) {
        if (sim_read_byte(WAIT_SLICE_MS) == -2 || flushes != at_start)
            return;
    }
}

void sim_sleep_ms(int ms)
{
    if (ms <= 0)
        return;
    if (line_speed_mode) {
        // The line goes on meanwhile: queued bytes go out, the host's are taken.
        pump(monotonic_clock::now() + milliseconds(ms), false, false);
        return;
    }
    // A sleep that a stop signal ends, as every wait of the link; a late
    // answer still leaves on time.
    const monotonic_time until = monotonic_clock::now() + milliseconds(ms);
    for (;;) {
        check_stop();
        send_due();
        monotonic_time wake = until;
        if (monotonic_time due{}; next_send_due(&due) && due < wake)
            wake = due;
        timespec wait{};
        if (!wait_until(wake, &wait)) {
            if (wake == until)
                return;
            continue;
        }
        ppoll(nullptr, 0, &wait, &wait_mask);
    }
}

bool sim_sees_reopen()
{
    return line->sees_reopen();
}

namespace {

// What a line that switches its own speed waits for.
struct link_waits final : line_waits {
    void send_queued() override
    {
        while (to_send.start != to_send.end) {
            monotonic_time due{};
            if (next_send_due(&due) && !pump(due, false, false))
                break;
            send_due();
        }
    }
    void rest_until(monotonic_time when) override { ::rest_until(when); }
};

} // namespace

void sim_set_line_speed(uint32_t speed)
{
    link_waits waits;
    if (line->switch_speed(speed, waits))
        line_speed = speed;
}

void link_release()
{
    link_name_remove();
    if (line != nullptr)
        line->release();
}

void sim_vanish()
{
    trace_event("vanishes: the line hangs up");
    link_release();
    std::_Exit(0);
}
