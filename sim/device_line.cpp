// The device's own end of a wire. Unlike the emulator's pseudo-terminal,
// nobody else sets this line: the device keeps it at the speed its
// dialogue has chosen, whatever the host's side runs at.
//
// <asm/termbits.h> and <termios.h> clash: only the former is used here.
#include "sim/device_line.h"

#include <asm/termbits.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool set_line(int fd, uint32_t speed)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // Raw both ways; a break is dropped rather than read as a 0x00 byte.
    t.c_iflag = IGNBRK;
    t.c_oflag = 0;
    t.c_lflag = 0;
    // 8N1, receiver on, modem lines ignored, no RTS/CTS, the speed as a
    // number in both directions.
    t.c_cflag = CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = speed;
    t.c_ospeed = speed;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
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
    if (!set_line(fd, speed)) {
        std::fprintf(stderr, "brindlesim: cannot set up %s at %u: %s\n", path, static_cast<unsigned>(speed),
                     std::strerror(errno));
        close(fd);
        return -1;
    }
    (void)ioctl(fd, TCFLSH, TCIOFLUSH);
    return fd;
}

bool device_line_set_speed(int fd, uint32_t speed)
{
    return set_line(fd, speed);
}

uint32_t device_line_speed(int fd)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return t.c_ospeed;
}

void device_line_drain(int fd)
{
    while (ioctl(fd, TCSBRK, 1) != 0 && errno == EINTR) {
    }
}
