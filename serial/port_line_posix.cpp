// The POSIX (Linux) port's line settings: termios2, so that every speed
// of the line speed table is set as it is, 8N1, raw, no flow control.
//
// A path that is not a terminal fails the first query of its settings
// (PROP_QUERY_FAILED, "could not get comm properties", with the system's
// reason).
//
// <asm/termbits.h> and <termios.h> clash: only the former is used here.
#include "serial/port_platform.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>

namespace {

// The speeds that have a constant of their own; the others (14400, 56000)
// are set as a number with BOTHER. Using the constants where they exist
// keeps the line readable for tools that know only those.
struct speed_code {
    int32_t speed;
    tcflag_t code;
};
constexpr std::array<speed_code, 11> SPEED_CODES = {{
    {110, B110},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
}};

tcflag_t speed_flag(int32_t speed)
{
    for (const speed_code &row : SPEED_CODES)
        if (row.speed == speed)
            return row.code;
    return BOTHER;
}

} // namespace

int32_t platform_port::set_line(const char *name, int32_t speed, port_fault &fault)
{
    const int fd = static_cast<int>(native_);
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) {
        last_error_ = errno;
        return close_with_system_fault(fault, PROP_QUERY_FAILED, *this,
                                       "\a\aError: could not get comm properties for port ", name);
    }
    // Raw input: a break is ignored rather than read as a 0x00 byte, no
    // parity marking, no CR/LF translation, no XON/XOFF.
    t.c_iflag |= IGNBRK;
    t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON |
                                        IXOFF | IXANY | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE | ICANON | ISIG | IEXTEN |
                                        NOFLSH | TOSTOP);
    // 8 data bits, no parity, one stop bit, receiver on, modem lines
    // ignored, no RTS/CTS; the speed as a number in both directions.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
    tcflag_t code = speed_flag(speed);
    t.c_cflag |= CS8 | CREAD | CLOCAL | code | (code << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(speed);
    t.c_ospeed = static_cast<speed_t>(speed);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &t) != 0) {
        last_error_ = errno;
        return close_with_system_fault(fault, PROP_SET_STATE_FAILED, *this,
                                       "\a\aError: could not set the comm state for port ", name);
    }
    speed_ = static_cast<uint32_t>(speed);
    // Applying settings may raise DTR and RTS: hold them off. A
    // pseudo-terminal has no modem lines and refuses this.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIC, &lines);
    return PROP_OK;
}
