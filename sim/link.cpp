// The link's waits, its reads of the line and the ends of the run.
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

#include "sim/link_name.h"
#include "sim/link_wait.h"
#include "sim/stop_signals.h"

#include "common/wire_trace.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/prctl.h>

using std::chrono::milliseconds;

sim_link::sim_link(sim_line &line, const link_options &options, const sigset_t &wait_mask)
        : line_(line), options_(options), wait_mask_(wait_mask), reply_latency_(options.latency_us)
{
    // Wake-ups as close to the bytes' due times as the system allows.
    if (options_.line_speed_mode)
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    read_line_speed();
}

sim_link::~sim_link()
{
    if (record_file_ != nullptr)
        std::fclose(record_file_);
}

bool sim_link::record(const char *path)
{
    record_file_ = std::fopen(path, "wb");
    return record_file_ != nullptr;
}

void sim_link::keep(const unsigned char *data, size_t size)
{
    if (record_file_ == nullptr || size == 0)
        return;
    std::fwrite(data, 1, size, record_file_);
    std::fflush(record_file_);
}

// One read of the line: data goes to the received bytes, the host's
// flushes are counted. Returns false when the link is gone.
bool sim_link::take_input()
{
    if (received_.start != 0)
        received_.compact(options_.line_speed_mode);
    const size_t room = received_.bytes.size() - received_.end;
    if (room == 0)
        return true;
    unsigned char *const data = received_.bytes.data() + received_.end;
    const line_input input = line_.read(data, room);
    if (input.event == line_event::gone)
        return false;
    if (input.event == line_event::data) {
        const size_t count = input.count;
        if (options_.line_speed_mode) {
            // The bytes follow each other on the line from the moment they
            // were seen, or from the end of the bytes before them.
            read_line_speed();
            received_.pace(count, monotonic_clock::now(), line_speed_);
        }
        received_.end += count;
        keep(data, count);
        trace_bytes(data, count, "received %lu", static_cast<unsigned long>(count));
    } else if (input.event == line_event::flushed) {
        ++flushes_;
        trace_event("the host flushed its input (it reopened the line)");
    }
    return true;
}

namespace {

// How long a stop goes on taking up what the host has sent: a host that
// never falls quiet must not hold the stop up.
constexpr milliseconds FINISH_TAKE_UP{500};

} // namespace

void sim_link::finish_run()
{
    // Take up whatever the host has sent already, so the record is whole.
    received_.start = received_.end = 0;
    const monotonic_time give_up = monotonic_clock::now() + FINISH_TAKE_UP;
    for (int left = milliseconds_until(give_up); left > 0; left = milliseconds_until(give_up)) {
        pollfd watch{line_.fd(), POLLIN, 0};
        if (poll(&watch, 1, left < 100 ? left : 100) <= 0 || (watch.revents & POLLIN) == 0)
            break;
        received_.start = received_.end = 0;
        if (!take_input())
            break;
    }
    if (record_file_ != nullptr)
        std::fclose(record_file_);
    trace_event("stopped");
    trace_say_losses(stderr, trace_stop());
    release();
    std::exit(0);
}

void sim_link::check_stop()
{
    if (stop_signals_requested())
        finish_run();
}

// Waits until `when` without taking anything from the line; a stop
// signal ends the wait and the run.
void sim_link::rest_until(monotonic_time when)
{
    for (;;) {
        check_stop();
        timespec wait{};
        if (!link_wait_until(when, &wait))
            return;
        ppoll(nullptr, 0, &wait, &wait_mask_);
    }
}

// Waits until `until` (or without end when `forever`), sending due bytes
// and taking what the host sends on the way. Returns early, true, once
// something came from the host when `until_input`; false when the link is
// gone.
bool sim_link::pump(monotonic_time until, bool forever, bool until_input)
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
        if (bounded && !link_wait_until(wake, &wait)) {
            if (!forever && wake == until)
                return true;
            continue;
        }
        pollfd watch{line_.fd(), POLLIN, 0};
        int ready = ppoll(&watch, 1, bounded ? &wait : nullptr, &wait_mask_);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (ready == 0)
            continue;
        if ((watch.revents & POLLIN) == 0 || !take_input())
            return false;
        if (until_input)
            return true;
    }
}

void sim_link::sleep_ms(int ms)
{
    if (ms <= 0)
        return;
    if (options_.line_speed_mode) {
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
        if (!link_wait_until(wake, &wait)) {
            if (wake == until)
                return;
            continue;
        }
        ppoll(nullptr, 0, &wait, &wait_mask_);
    }
}

void sim_link::send_queued()
{
    while (!to_send_.empty()) {
        monotonic_time due{};
        if (next_send_due(&due) && !pump(due, false, false))
            break;
        send_due();
    }
}

void sim_link::set_line_speed(uint32_t speed)
{
    if (line_.switch_speed(speed, *this))
        line_speed_ = speed;
}

uint32_t sim_link::host_line_speed()
{
    read_line_speed();
    return line_speed_;
}

void sim_link::release()
{
    link_name_remove();
    line_.release();
}

void sim_link::vanish()
{
    trace_event("vanishes: the line hangs up");
    trace_say_losses(stderr, trace_stop());
    release();
    std::_Exit(0);
}
