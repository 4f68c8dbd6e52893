// What the host sends, as the device takes it: held bytes are handed out
// as they are; on a paced line not before they have arrived.
#include "sim/link.h"

#include "sim/stop_signals.h"

#include <cstring>

using std::chrono::milliseconds;

namespace {

constexpr int WAIT_SLICE_MS = 100; // how often a wait looks for a reopened port

} // namespace

// Line-speed mode: the device takes held bytes up to `last` (an index).
void sim_link::hand_out_through(size_t last)
{
    if (options_.line_speed_mode && received_.due[last] > handed_due_)
        handed_due_ = received_.due[last];
}

int sim_link::read_byte(int timeout_ms)
{
    // The usual case first: a byte is held.
    if (received_.start < received_.end && !stop_signals_requested() && !options_.line_speed_mode && !sending_queued())
        return received_.bytes[received_.start++];

    const bool forever = timeout_ms < 0;
    const monotonic_time deadline = forever ? monotonic_time{} : monotonic_clock::now() + milliseconds(timeout_ms);
    for (;;) {
        check_stop();
        send_due();
        if (received_.start < received_.end) {
            // Held, but on a paced line it must arrive in time.
            if (options_.line_speed_mode && !forever && received_.due[received_.start] > deadline) {
                if (!pump(deadline, false, false))
                    return -2;
                return -1;
            }
            hand_out_through(received_.start);
            return received_.bytes[received_.start++];
        }
        received_.start = received_.end = 0;
        if (!forever && monotonic_clock::now() >= deadline)
            return -1;
        const unsigned flushes_before = flushes_;
        if (!pump(deadline, forever, true))
            return -2;
        if (flushes_ != flushes_before && received_.start == received_.end)
            return -1; // the host reopened its port: whoever waits wants to know at once
    }
}

int sim_link::read_until(unsigned char *buffer, int size, int end_byte, int gap_ms, int *count)
{
    *count = 0;
    for (;;) {
        // Everything held up to and including the end byte, in one piece.
        size_t at = received_.start;
        while (at < received_.end && received_.bytes[at] != end_byte)
            ++at;
        const bool found = at < received_.end;
        const size_t take = (found ? at + 1 : received_.end) - received_.start;
        if (take > 0) {
            hand_out_through(received_.start + take - 1);
            const size_t stored = found ? take - 1 : take;
            for (size_t i = 0; i < stored; ++i, ++*count)
                if (*count < size)
                    buffer[*count] = received_.bytes[received_.start + i];
            received_.start += take;
            if (found)
                return end_byte;
        }
        // Nothing more held: the next byte must come within the gap.
        const int byte = read_byte(gap_ms);
        if (byte < 0 || byte == end_byte)
            return byte;
        if (*count < size)
            buffer[*count] = static_cast<unsigned char>(byte);
        ++*count;
    }
}

int sim_link::read_bytes(unsigned char *buffer, int count, int gap_ms)
{
    int got = 0;
    while (got < count) {
        const size_t held = received_.end - received_.start;
        const size_t take = held < static_cast<size_t>(count - got) ? held : static_cast<size_t>(count - got);
        if (take > 0) {
            hand_out_through(received_.start + take - 1);
            std::memcpy(buffer + got, received_.bytes.data() + received_.start, take);
            received_.start += take;
            got += static_cast<int>(take);
            continue;
        }
        const int byte = read_byte(gap_ms);
        if (byte == -2)
            return -2;
        if (byte < 0)
            break;
        buffer[got++] = static_cast<unsigned char>(byte);
    }
    return got;
}

int sim_link::wait_first_byte(int wait_ms)
{
    unsigned at_start = flushes_;
    for (int waited = 0; waited < wait_ms; waited += WAIT_SLICE_MS) {
        int byte = read_byte(WAIT_SLICE_MS);
        if (byte != -1)
            return byte;
        if (flushes_ != at_start)
            return -1;
    }
    return -1;
}

void sim_link::ignore_until_reopen(int wait_ms)
{
    if (!line_.sees_reopen()) {
        // No reopen to be seen: a silence of fixed length.
        const monotonic_time end = monotonic_clock::now() + milliseconds(options_.silence_ms);
        for (int left = milliseconds_until(end); left > 0; left = milliseconds_until(end))
            if (read_byte(left) == -2)
                return;
        return;
    }
    unsigned at_start = flushes_;
    for (int waited = 0; waited < wait_ms; waited += WAIT_SLICE_MS) {
        if (read_byte(WAIT_SLICE_MS) == -2 || flushes_ != at_start)
            return;
    }
}
