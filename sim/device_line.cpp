// The device's own end of a wire. Unlike the emulator's pseudo-terminal,
// nobody else sets this line: the device keeps it at the speed its
// dialogue has chosen, whatever the host's side runs at.
//
// <asm/termbits.h> and <termios.h> clash: only the former is used here.
#include "sim/device_line.h"
#include "sim/raw_line.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The driver's own flags as found, to put back when the device leaves.
int flags_fd = -1;
int found_flags = 0;

// A device's UART hands each byte over as it arrives; a USB adapter's
// chip holds received bytes up to 16 ms unless told otherwise, which
// would make the device late where the dialogue leaves it little time
// (its switch of speed right after "host N"). Drivers without the setting
// (a pseudo-terminal) refuse it, and that is fine.
void ask_low_latency(int fd)
{
    struct serial_struct serial {};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0)
        return;
    found_flags = serial.flags;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &serial) == 0)
        flags_fd = fd;
}

} // namespace

int device_line_open(const char *path, uint32_t speed)
{
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "brindlesim: cannot open %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    if (!isatty(fd)) {
        std::fprintf(stderr, "brindlesim: %s is not a terminal (give a serial device or a pseudo-terminal's slave)\n",
                     path);
        close(fd);
        return -1;
    }
    // The same lock as the utility's: it then cannot open the device's own
    // end by mistake.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "brindlesim: %s is in use by another program\n", path);
        close(fd);
        return -1;
    }
    if (!raw_line_set(fd, speed)) {
        std::fprintf(stderr, "brindlesim: cannot set up %s at %u: %s\n", path, static_cast<unsigned>(speed),
                     std::strerror(errno));
        close(fd);
        return -1;
    }
    ask_low_latency(fd);
    (void)ioctl(fd, TCFLSH, TCIOFLUSH);
    return fd;
}

void device_line_release()
{
    if (flags_fd < 0)
        return;
    struct serial_struct serial {};
    if (ioctl(flags_fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags = (serial.flags & ~ASYNC_LOW_LATENCY) | (found_flags & ASYNC_LOW_LATENCY);
        (void)ioctl(flags_fd, TIOCSSERIAL, &serial);
    }
    flags_fd = -1;
}

bool device_line_set_speed(int fd, uint32_t speed)
{
    return raw_line_set(fd, speed);
}

int device_line_queued(int fd)
{
    int queued = 0;
    return ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

void device_line_drain(int fd)
{
    while (ioctl(fd, TCSBRK, 1) != 0 && errno == EINTR) {
    }
}
