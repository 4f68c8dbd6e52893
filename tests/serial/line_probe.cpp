// Kept apart from the tests: <asm/termbits.h> clashes with <termios.h>.
#include "tests/serial/line_probe.h"

#include <asm/termbits.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Opens the path read-only, without making it the controlling terminal and without blocking. If
// the open or TCGETS2 fails, the result keeps ok false and every other field false or zero.
// TCGETS2 reports both speeds as plain numbers in c_ispeed and c_ospeed rather than as B
// constants.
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
        // CSIZE is a field of several bits, so the size is compared with CS8 as a whole rather
        // than tested as one bit.
        state.eight_bits = (t.c_cflag & CSIZE) == CS8;
        state.parity = (t.c_cflag & PARENB) != 0;
        state.two_stop_bits = (t.c_cflag & CSTOPB) != 0;
        state.rtscts = (t.c_cflag & CRTSCTS) != 0;
        state.receiver_on = (t.c_cflag & CREAD) != 0;
        state.local = (t.c_cflag & CLOCAL) != 0;
        state.ignore_break = (t.c_iflag & IGNBRK) != 0;
        state.break_interrupt = (t.c_iflag & BRKINT) != 0;
        // Either direction of software flow control counts, and any one of the three CR/NL
        // translations sets cr_translation.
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
        // iflag, oflag and lflag are replaced whole. In cflag, only the size, both speed fields,
        // CLOCAL and CREAD are cleared, so the other bits, HUPCL among them, survive. Clearing
        // CREAD and CLOCAL makes probe_line report receiver_on and local as false afterwards.
        t.c_iflag = BRKINT | ICRNL | INLCR | IXON | IXOFF;
        t.c_oflag = OPOST | ONLCR;
        t.c_lflag = ICANON | ECHO | ISIG;
        // B1200 goes into the output speed field (CBAUD) and, shifted by IBSHIFT, into the input
        // speed field (CIBAUD).
        t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | CBAUD | CIBAUD | CLOCAL | CREAD)) | CS7 | PARENB |
                    CSTOPB | CRTSCTS | B1200 | (B1200 << IBSHIFT);
        ok = ioctl(fd, TCSETS2, &t) == 0;
    }
    close(fd);
    return ok;
}

std::ostream &operator<<(std::ostream &out, const line_settings &line)
{
    // The flag words are printed in octal, then each of the 19 cc bytes as a decimal number.
    if (!line.ok)
        return out << "(unreadable)";
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(), "iflag %o oflag %o cflag %o lflag %o line %u speeds %u/%u cc", line.iflag,
                  line.oflag, line.cflag, line.lflag, line.discipline, line.ispeed, line.ospeed);
    out << text.data();
    for (unsigned char c : line.cc)
        out << ' ' << static_cast<unsigned>(c);
    return out;
}

line_settings read_line_settings(const std::string &path)
{
    line_settings line;
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return line;
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) == 0) {
        // Ties the array's size to the kernel's c_cc, so the memcpy below neither overruns nor
        // leaves bytes behind. A failed read returns ok false with everything else zero, so two
        // failed reads compare equal.
        static_assert(sizeof(t.c_cc) == sizeof(line.cc));
        line.ok = true;
        line.iflag = t.c_iflag;
        line.oflag = t.c_oflag;
        line.cflag = t.c_cflag;
        line.lflag = t.c_lflag;
        line.discipline = t.c_line;
        std::memcpy(line.cc.data(), t.c_cc, line.cc.size());
        line.ispeed = t.c_ispeed;
        line.ospeed = t.c_ospeed;
    }
    close(fd);
    return line;
}

bool write_line_settings(const std::string &path, const line_settings &line)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct termios2 t {};
    // The current settings are read first, so c_line keeps its present value and line.discipline
    // is ignored.
    bool ok = ioctl(fd, TCGETS2, &t) == 0;
    if (ok) {
        t.c_iflag = line.iflag;
        t.c_oflag = line.oflag;
        // BOTHER in both speed fields makes the kernel take c_ispeed and c_ospeed as numbers. This
        // is what lets the mixed line run at 4800 in and 14400 out, a speed with no B constant.
        t.c_cflag = (line.cflag & ~static_cast<tcflag_t>(CBAUD | CIBAUD)) | BOTHER | (BOTHER << IBSHIFT);
        t.c_lflag = line.lflag;
        std::memcpy(t.c_cc, line.cc.data(), line.cc.size());
        t.c_ispeed = line.ispeed;
        t.c_ospeed = line.ospeed;
        // TCSETS2 applies the settings at once, without draining output first.
        ok = ioctl(fd, TCSETS2, &t) == 0;
    }
    close(fd);
    return ok;
}

std::array<found_line, 3> found_lines()
{
    line_settings cooked;
    cooked.iflag = ICRNL | IXON | IMAXBEL;
    cooked.oflag = OPOST | ONLCR;
    cooked.cflag = CS8 | CREAD | HUPCL;
    cooked.lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    cooked.cc[VINTR] = 3;
    cooked.cc[VQUIT] = 28;
    cooked.cc[VERASE] = 127;
    cooked.cc[VKILL] = 21;
    cooked.cc[VEOF] = 4;
    cooked.cc[VMIN] = 1;
    cooked.ispeed = cooked.ospeed = 9600;

    line_settings raw;
    raw.iflag = IGNBRK | IGNPAR;
    raw.cflag = CS8 | CREAD | CLOCAL;
    raw.cc[VMIN] = 5;
    // VTIME counts tenths of a second, so 7 gives the 0.7 s in this line's label.
    raw.cc[VTIME] = 7;
    raw.ispeed = raw.ospeed = 1200;

    line_settings mixed;
    mixed.iflag = INLCR | IXOFF | IUTF8;
    mixed.oflag = OPOST | OCRNL;
    mixed.cflag = CS8 | CREAD | CRTSCTS;
    mixed.lflag = ISIG | ECHO | NOFLSH;
    mixed.cc[VINTR] = 'x';
    mixed.cc[VMIN] = 2;
    mixed.cc[VTIME] = 1;
    // The two directions get different speeds here, so only a write through BOTHER can produce
    // this line.
    mixed.ispeed = 4800;
    mixed.ospeed = 14400;
    return {{{"cooked with echo at 9600", cooked},
             {"raw at 1200, reads of 5 within 0.7 s", raw},
             {"a made-up mix at 14400 out, 4800 in", mixed}}};
}
