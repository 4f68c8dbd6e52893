// Kept apart from the tests: <asm/termbits.h> clashes with <termios.h>.
#include "tests/serial/line_probe.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

line_state probe_line(const std::string &path)
{
    line_state state;
    int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return state;
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) == 0) {
        state.ok = true;
        state.input_speed = t.c_ispeed;
        state.output_speed = t.c_ospeed;
        state.eight_bits = (t.c_cflag & CSIZE) == CS8;
        state.parity = (t.c_cflag & PARENB) != 0;
        state.two_stop_bits = (t.c_cflag & CSTOPB) != 0;
        state.rtscts = (t.c_cflag & CRTSCTS) != 0;
        state.receiver_on = (t.c_cflag & CREAD) != 0;
        state.local = (t.c_cflag & CLOCAL) != 0;
        state.ignore_break = (t.c_iflag & IGNBRK) != 0;
        state.break_interrupt = (t.c_iflag & BRKINT) != 0;
        state.xon_xoff = (t.c_iflag & (IXON | IXOFF)) != 0;
        state.cr_translation = (t.c_iflag & (ICRNL | INLCR | IGNCR)) != 0;
        state.output_processing = (t.c_oflag & OPOST) != 0;
        state.canonical = (t.c_lflag & ICANON) != 0;
        state.echo = (t.c_lflag & ECHO) != 0;
        state.signals = (t.c_lflag & ISIG) != 0;
    }
    close(fd);
    return state;
}

bool spoil_line(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct termios2 t {};
    bool ok = ioctl(fd, TCGETS2, &t) == 0;
    if (ok) {
        t.c_iflag = BRKINT | ICRNL | INLCR | IXON | IXOFF;
        t.c_oflag = OPOST | ONLCR;
        t.c_lflag = ICANON | ECHO | ISIG;
        t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | CBAUD | CIBAUD | CLOCAL | CREAD)) | CS7 | PARENB |
                    CSTOPB | CRTSCTS | B1200 | (B1200 << IBSHIFT);
        ok = ioctl(fd, TCSETS2, &t) == 0;
    }
    close(fd);
    return ok;
}
