// The device's own end of a wire. Unlike the emulator's pseudo-terminal,
// nobody else sets this line: the device keeps it at the speed its
// dialogue has chosen, whatever the host's side runs at.
//
// <asm/termbits.h> and <termios.h> clash: only the former is used here.
#include "sim/wire_line.h"

#include "sim/raw_line.h"

#include "common/line_time.h"
#include "common/wire_trace.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

wire_line::~wire_line()
{
    if (fd_ >= 0)
        close(fd_);
}

// A device's UART hands each byte over as it arrives; a USB adapter's
// chip holds received bytes up to 16 ms unless told otherwise, which
// would make the device late where the dialogue leaves it little time
// (its switch of speed right after "host N"). Drivers without the setting
// (a pseudo-terminal) refuse it, and that is fine.
void wire_line::ask_low_latency()
{
    struct serial_struct serial {};
    if (ioctl(fd_, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0)
        return;
    found_flags_ = serial.flags;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd_, TIOCSSERIAL, &serial) == 0)
        flags_changed_ = true;
}

bool wire_line::open(const char *path, uint32_t speed)
{
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "brindlesim: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    if (!isatty(fd)) {
        std::fprintf(stderr, "brindlesim: %s is not a terminal (give a serial device or a pseudo-terminal's slave)\n",
                     path);
        close(fd);
        return false;
    }
    if (trace_writes_to(fd)) {
        std::fprintf(stderr, "brindlesim: %s is the file this run traces to (give --trace another file)\n", path);
        close(fd);
        return false;
    }
    // The same lock as the utility's: it then cannot open the device's own
    // end by mistake.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "brindlesim: %s is in use by another program\n", path);
        close(fd);
        return false;
    }
    if (!raw_line_set(fd, speed)) {
        std::fprintf(stderr, "brindlesim: cannot set up %s at %u: %s\n", path, static_cast<unsigned>(speed),
                     std::strerror(errno));
        close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    speed_ = speed;
    ask_low_latency();
    (void)ioctl(fd_, TCFLSH, TCIOFLUSH);
    return true;
}

void wire_line::release()
{
    if (!flags_changed_)
        return;
    struct serial_struct serial {};
    if (ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
        serial.flags = (serial.flags & ~ASYNC_LOW_LATENCY) | (found_flags_ & ASYNC_LOW_LATENCY);
        (void)ioctl(fd_, TIOCSSERIAL, &serial);
    }
    flags_changed_ = false;
}

// A wire carries data alone: every read is data.
line_input wire_line::read(unsigned char *buffer, size_t room)
{
    const ssize_t n = ::read(fd_, buffer, room);
    if (n < 0)
        return {errno == EINTR || errno == EAGAIN ? line_event::nothing : line_event::gone, 0};
    if (n == 0)
        return {line_event::gone, 0};
    return {line_event::data, static_cast<size_t>(n)};
}

// The bytes just written follow those before them on the line.
ssize_t wire_line::write(const unsigned char *bytes, size_t count)
{
    const ssize_t n = ::write(fd_, bytes, count);
    if (n > 0) {
        const monotonic_time at = monotonic_clock::now();
        free_ = (free_ > at ? free_ : at) + wire_time(static_cast<uint64_t>(n), speed_);
    }
    return n;
}

bool wire_line::switch_speed(uint32_t speed, line_waits &waits)
{
    // What is on its way leaves at the old speed first.
    waits.send_queued();
    // A slow line may take minutes over a full queue: waited for in waits
    // that a stop signal ends, each as long as the bytes still queued take
    // at least, rather than in the driver's drain, which nothing ends.
    const auto queued = [this] {
        int bytes = 0;
        return ioctl(fd_, TIOCOUTQ, &bytes) == 0 ? bytes : 0;
    };
    for (int left = queued(); left > 0; left = queued())
        waits.rest_until(monotonic_clock::now() + wire_time(static_cast<uint64_t>(left), speed_) +
                         std::chrono::microseconds(100));
    // Some drivers report the queue empty while their chip still sends.
    waits.rest_until(free_);
    // By now the chip is done: this takes no time, where the driver can tell.
    while (ioctl(fd_, TCSBRK, 1) != 0 && errno == EINTR) {
    }
    // The device runs at its new speed even where the driver refuses it:
    // the host then meets garble, as with a device whose UART cannot.
    if (!raw_line_set(fd_, speed))
        std::fprintf(stderr, "brindlesim: the line refuses %u bits per second: %s\n", static_cast<unsigned>(speed),
                     std::strerror(errno));
    speed_ = speed;
    trace_event("the device's line is at %u bit/s", static_cast<unsigned>(speed));
    return true;
}
