#include "sim/stop_signals.h"

namespace {

// The one state a stop signal's handler sets: it reaches nothing else of
// the run (but the line's name, link_name.h).
volatile std::sig_atomic_t stop_requested = 0;

} // namespace

sigset_t stop_signals_block()
{
    sigset_t stops{};
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    sigset_t wait_mask{};
    sigprocmask(SIG_BLOCK, &stops, &wait_mask);
    sigdelset(&wait_mask, SIGTERM);
    sigdelset(&wait_mask, SIGINT);
    sigdelset(&wait_mask, SIGHUP);
    return wait_mask;
}

void stop_signals_request()
{
    stop_requested = 1;
}

bool stop_signals_requested()
{
    return stop_requested != 0;
}
