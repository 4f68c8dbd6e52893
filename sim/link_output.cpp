// What the device sends: at once where nothing holds it back, otherwise
// queued behind what is on its way and written as its time comes.
#include "sim/link.h"

#include "sim/link_wait.h"

#include "common/wire_trace.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>

using std::chrono::milliseconds;

namespace {

// How long a send waits for the host's side to take bytes before the
// rest is lost, as on a line that nobody listens to.
constexpr milliseconds SEND_WAIT{500};

} // namespace

// Line-speed mode: writes the bytes whose time has come. Bytes the host
// does not take for SEND_WAIT are lost.
void sim_link::send_due()
{
    if (to_send_.start == to_send_.end)
        return;
    const monotonic_time at = monotonic_clock::now();
    size_t due = to_send_.start;
    while (due < to_send_.end && to_send_.due[due] <= at)
        ++due;
    while (to_send_.start < due) {
        ssize_t n = line_.write(to_send_.bytes.data() + to_send_.start, due - to_send_.start);
        if (n > 0) {
            trace_bytes(to_send_.bytes.data() + to_send_.start, static_cast<size_t>(n), "sent %ld",
                        static_cast<long>(n));
            to_send_.start += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if ((n < 0 && errno != EAGAIN) || at - to_send_.due[to_send_.start] > SEND_WAIT)
            to_send_.start = to_send_.end; // nobody takes the bytes: they are lost
        break;
    }
    if (to_send_.start == to_send_.end)
        to_send_.start = to_send_.end = 0;
}

// The next time a queued byte is due, or none.
bool sim_link::next_send_due(monotonic_time *when) const
{
    if (to_send_.start == to_send_.end)
        return false;
    *when = to_send_.due[to_send_.start];
    return true;
}

// Queues bytes to go out at the line's pace (at once, outside line-speed
// mode), behind what is queued; an answer leaves after the reply latency
// and `late` more, an echo at once.
void sim_link::queue_to_send(const unsigned char *bytes, size_t size, bool answer, microseconds late)
{
    while (size > 0) {
        if (to_send_.end == to_send_.bytes.size()) {
            // Full: let the line take some before queueing more.
            if (to_send_.start == 0) {
                monotonic_time due{};
                if (next_send_due(&due) && !pump(due, false, false))
                    return;
                send_due();
                if (to_send_.start == 0)
                    return; // nobody takes the bytes: they are lost
            }
            to_send_.compact(true);
        }
        const monotonic_time at = monotonic_clock::now();
        const monotonic_time taken = at > handed_due_ ? at : handed_due_;
        const monotonic_time ready = answer ? taken + reply_latency_ + late : taken;
        const size_t room = to_send_.bytes.size() - to_send_.end;
        const size_t count = size < room ? size : room;
        std::memcpy(to_send_.bytes.data() + to_send_.end, bytes, count);
        to_send_.pace(count, ready, options_.line_speed_mode ? line_speed_ : 0);
        to_send_.end += count;
        bytes += count;
        size -= count;
    }
    send_due();
}

// Writes bytes to the host at once; waits for room up to SEND_WAIT, in
// a wait that a stop signal ends: a device sending to a host that is gone
// may go on for long.
void sim_link::write_now(const unsigned char *bytes, size_t length)
{
    size_t sent = 0;
    const monotonic_time deadline = monotonic_clock::now() + SEND_WAIT;
    while (sent < length) {
        check_stop();
        ssize_t n = line_.write(bytes + sent, length - sent);
        if (n > 0) {
            trace_bytes(bytes + sent, static_cast<size_t>(n), "sent %ld", static_cast<long>(n));
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        timespec wait{};
        if (!link_wait_until(deadline, &wait))
            return; // nobody takes the bytes: they are lost
        pollfd watch{line_.fd(), POLLOUT, 0};
        ppoll(&watch, 1, &wait, &wait_mask_);
    }
}

void sim_link::send_bytes(const void *data, size_t size, bool answer, microseconds late)
{
    if (muted_)
        return;
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::array<unsigned char, 1024> out{};
    const bool nul_bytes = options_.nul_bytes;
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
        if (options_.line_speed_mode || late.count() > 0 || sending_queued())
            queue_to_send(out.data(), length, answer, late);
        else
            write_now(out.data(), length);
    }
}

void sim_link::write(const void *data, size_t size)
{
    send_bytes(data, size, true, microseconds(0));
}

void sim_link::write_late(const void *data, size_t size, int late_ms)
{
    send_bytes(data, size, true, milliseconds(late_ms > 0 ? late_ms : 0));
}

void sim_link::echo(unsigned char byte)
{
    send_bytes(&byte, 1, false, microseconds(0));
}

void sim_link::write_text(const char *text)
{
    write(text, std::strlen(text));
}
