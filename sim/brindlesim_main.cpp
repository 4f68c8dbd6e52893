// brindlesim: plays a Brindlebox on a pseudo-terminal, for trying the
// utility without hardware and as the peer of the device tests, or on a
// line it is given (--device), as a device at the end of a wire.
#include "sim/emulated_device.h"
#include "sim/link_name.h"
#include "sim/pty_line.h"
#include "sim/sim_options.h"
#include "sim/stop_signals.h"
#include "sim/wire_line.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/program_version.h"
#include "common/wire_trace.h"

namespace {

// The link's name goes at once: another emulator may take the path
// while this one is still taking up what the host sent.
void on_stop(int)
{
    const int saved = errno;
    link_name_remove();
    stop_signals_request();
    errno = saved;
}

} // namespace

int main(int argc, char **argv)
{
    sim_options options;
    if (const int status = sim_read_options(argc, argv, options); status >= 0)
        return status;

    // Output that nobody reads any more (the trace's reader gone, the
    // caller's end of standard output closed) must not end the device.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    if (options.trace_path != nullptr) {
        const trace_opening opening = trace_start(options.trace_path, "brindlesim", program_version);
        if (opening != trace_opening::opened) {
            std::array<char, 1536> reason{};
            trace_refusal_text(opening, errno, options.trace_path, reason.data(), reason.size());
            std::fprintf(stderr, "brindlesim: %s\n", reason.data());
            return 2;
        }
    }

    struct sigaction stop {};
    stop.sa_handler = on_stop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);
    // The stop signals arrive only while the link waits (it unblocks them
    // for the wait alone), so none falls between its look at the stop
    // request and the wait; one that comes while the line and its name are
    // made waits for the first wait, which ends the run and removes the name.
    const sigset_t wait_mask = stop_signals_block();

    // On a line it was given, the device starts at its own speed.
    pty_line own_line;
    wire_line given_line;
    sim_line *line = &own_line;
    if (options.device_path != nullptr) {
        if (!given_line.open(options.device_path, interpreter_start_speed(options.interpreter)))
            return 2;
        line = &given_line;
    } else if (!own_line.open()) {
        return 1;
    }
    emulated_device device(*line, options, wait_mask);
    if (options.record_path != nullptr && !device.link().record(options.record_path)) {
        std::perror(options.record_path);
        device.link().release();
        return 1;
    }
    if (options.link_path != nullptr) {
        const link_name_result named = link_name_make(options.link_path, line->name());
        if (named != link_name_result::made) {
            device.link().release();
            return named == link_name_result::occupied ? 2 : 1;
        }
    }

    std::printf("%s\n", line->name());
    std::fflush(stdout);
    trace_event("the device plays on %s", line->name());
    device.run();
    trace_event("stopped");
    device.link().release();
    trace_say_losses(stderr, trace_stop());
    return 0;
}
