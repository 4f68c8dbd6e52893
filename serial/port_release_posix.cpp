// What the endings undo of a held port on POSIX (Linux). While a port is
// held it carries the exclusive mark, the lock, the line settings made
// for the device and (where the driver offers it) the low-latency
// setting. The mark and the settings belong to the tty, not to this
// process: a pseudo-terminal whose other side stays open, a serial
// console, or a USB adapter's driver would keep them after the program
// has gone. So the line's settings as the open found them are put back
// and the rest is undone on every ending the program sees: a close, exit,
// the fatal path and the signals that end it by default. The signal
// handler reaches the ports only through a table of atomic descriptors
// and does nothing but ioctl, flock and close. SIGPIPE alone is ignored
// instead: a reader of the output that went away must not cut a dialogue
// with the device short (the lost output is the console's failure).
//
// <asm/termbits.h> and <termios.h> clash: only the former is used here.
#include "serial/port_release_posix.h"

#include "common/wire_trace.h"
#include "serial/port_platform.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// What the endings must release, reachable from a signal handler: that is
// why these are the only file-scope state of the ports. Each open port
// holds a slot; whoever takes a descriptor out of it (a close, or the
// release at an ending) undoes what the open did. Lock-free, so that a
// signal handler may use them.
constexpr size_t RELEASE_SLOTS = 8;
// A slot being filled: taken, its descriptor not yet published. A release
// that meets it finds nothing to undo yet.
constexpr int SLOT_FILLING = -2;
std::array<std::atomic<int>, RELEASE_SLOTS> held_fds{-1, -1, -1, -1, -1, -1, -1, -1};
// The line's settings as the open found them, and whether it could read
// them (a path that is not a terminal has none). Written while the slot is
// being filled, before its descriptor is published, and only read by
// whoever takes that descriptor out: a signal handler never meets them
// half-written.
std::array<struct termios2, RELEASE_SLOTS> found_lines{};
std::array<bool, RELEASE_SLOTS> line_found{};
// Whether the open switched the driver to low latency (and so the release
// must switch it back); a driver that was at low latency already is left
// as it was.
std::array<std::atomic<bool>, RELEASE_SLOTS> latency_raised{};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The signals that end the program by default and that a release
// precedes; the real-time signals, whose numbers are known only at run
// time, as well. Those of a fault in the program itself (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) are left to their defaults and to whatever
// tool watches for them.
constexpr std::array<int, 14> ENDING_SIGNALS = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                                SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT};

// Undoes the open on a descriptor taken out of its slot, and closes it.
// Async-signal-safe: ioctl, flock and close only. The settings go back at
// once (TCSETS2, not TCSETSF: a flush would drop what the other side
// still has to read, and the emulator takes it for the host reopening).
void release_descriptor(int fd, size_t slot)
{
    if (line_found[slot]) {
        line_found[slot] = false;
        (void)ioctl(fd, TCSETS2, &found_lines[slot]);
    }
    if (latency_raised[slot].exchange(false)) {
        struct serial_struct info {};
        if (ioctl(fd, TIOCGSERIAL, &info) == 0) {
            info.flags &= ~ASYNC_LOW_LATENCY;
            (void)ioctl(fd, TIOCSSERIAL, &info);
        }
    }
    (void)ioctl(fd, TIOCNXCL);
    (void)flock(fd, LOCK_UN);
    close(fd);
}

void release_held_ports()
{
    for (size_t slot = 0; slot < RELEASE_SLOTS; ++slot)
        release_port_slot(slot);
}

// Releases the port, then ends as the signal would have ended the program
// without this handler (installed with SA_RESETHAND and SA_NODEFER, so the
// default action is back and the signal is let in again).
void release_and_end(int signal_number)
{
    const int saved = errno;
    trace_signal_ending();
    release_held_ports();
    errno = saved;
    (void)raise(signal_number);
}

// Whether the signal is at its default action: one ignored or handled
// where the program was started (a sanitizer's handler) is left so.
bool at_default(int signal_number)
{
    struct sigaction before {};
    return sigaction(signal_number, nullptr, &before) == 0 && (before.sa_flags & SA_SIGINFO) == 0 &&
           before.sa_handler == SIG_DFL;
}

void release_before(int signal_number)
{
    if (!at_default(signal_number))
        return;
    struct sigaction release {};
    release.sa_handler = release_and_end;
    sigemptyset(&release.sa_mask);
    release.sa_flags = SA_RESETHAND | SA_NODEFER;
    (void)sigaction(signal_number, &release, nullptr);
}

} // namespace

// Asks the driver for low latency (a USB adapter then hands over received
// bytes at once instead of after its latency timer). A driver without the
// setting (a pseudo-terminal) or one that refuses it is left alone.
void raise_low_latency(int fd, size_t slot)
{
    struct serial_struct info {};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY) != 0)
        return;
    info.flags |= ASYNC_LOW_LATENCY;
    // Marked before the call: a release that comes in between clears a
    // flag that is clear, which changes nothing.
    latency_raised[slot].store(true);
    if (ioctl(fd, TIOCSSERIAL, &info) != 0)
        latency_raised[slot].store(false);
}

void release_port_slot(size_t slot)
{
    const int fd = held_fds[slot].exchange(-1);
    if (fd >= 0)
        release_descriptor(fd, slot);
}

// Takes a free slot for fd: its line's settings are read into it, then
// the descriptor is published. -1 when every slot is held (never in this
// program, which holds one port at a time; the port then simply goes
// without the low-latency setting and the endings' release).
int take_release_slot(int fd)
{
    for (size_t slot = 0; slot < RELEASE_SLOTS; ++slot) {
        int expected = -1;
        if (!held_fds[slot].compare_exchange_strong(expected, SLOT_FILLING))
            continue;
        latency_raised[slot].store(false);
        line_found[slot] = ioctl(fd, TCGETS2, &found_lines[slot]) == 0;
        held_fds[slot].store(fd);
        return static_cast<int>(slot);
    }
    return -1;
}

void platform_release_at_endings()
{
    // One registration with atexit, however often start-up asks: a second
    // would release nothing more, but atexit's slots are few.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    std::atexit(release_held_ports);
    for (int signal_number : ENDING_SIGNALS)
        release_before(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        release_before(signal_number);
    if (at_default(SIGPIPE)) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        (void)sigaction(SIGPIPE, &ignore, nullptr);
    }
}

void platform_abort()
{
    const struct rlimit no_core {
        0, 0
    };
    (void)setrlimit(RLIMIT_CORE, &no_core);
    std::abort();
}
