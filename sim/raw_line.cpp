// <asm/termbits.h> and <termios.h> clash: only the former is used here.
#include "sim/raw_line.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool raw_line_set(int fd, uint32_t speed)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_iflag = IGNBRK;
    t.c_oflag = 0;
    t.c_lflag = 0;
    constexpr tcflag_t FRAME = CS8 | CREAD | CLOCAL;
    if (speed == 0) {
        t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS)) | FRAME;
    } else {
        // The speed as a number in both directions.
        t.c_cflag = FRAME | BOTHER | (BOTHER << IBSHIFT);
        t.c_ispeed = speed;
        t.c_ospeed = speed;
    }
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}
