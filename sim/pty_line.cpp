// The master runs in packet mode (TIOCPKT): each read delivers a status
// byte first. 0 means data follows; otherwise the byte reports an event on
// the slave, and TIOCPKT_FLUSHREAD there means the host has discarded its
// input, which the utility does on every open of the port.
//
// <asm/termbits.h> and <termios.h> clash: only the former is used here.
#include "sim/pty_line.h"

#include "sim/raw_line.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

pty_line::~pty_line()
{
    if (slave_ >= 0)
        close(slave_);
    if (master_ >= 0)
        close(master_);
}

bool pty_line::open()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        std::perror("brindlesim: pseudo-terminal");
        return false;
    }
    // ptsname_r, not ptsname: the name stays this line's own.
    if (const int failed = ptsname_r(master_, path_.data(), path_.size()); failed != 0) {
        errno = failed;
        std::perror("brindlesim: ptsname");
        return false;
    }
    slave_ = ::open(path_.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0 || !raw_line_set(slave_, 0)) {
        std::perror("brindlesim: slave");
        return false;
    }
    int on = 1;
    if (ioctl(master_, TIOCPKT, &on) != 0) {
        std::perror("brindlesim: packet mode");
        return false;
    }
    const int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    speed();
    return true;
}

line_input pty_line::read(unsigned char *buffer, size_t room)
{
    const ssize_t n = ::read(master_, packet_.data(), room + 1);
    if (n < 0)
        return {errno == EINTR || errno == EAGAIN ? line_event::nothing : line_event::gone, 0};
    if (n == 0)
        return {line_event::gone, 0};
    if (packet_[0] == TIOCPKT_DATA) {
        const size_t count = static_cast<size_t>(n) - 1;
        std::memcpy(buffer, packet_.data() + 1, count);
        return {line_event::data, count};
    }
    if ((packet_[0] & TIOCPKT_FLUSHREAD) != 0)
        return {line_event::flushed, 0};
    return {line_event::nothing, 0};
}

ssize_t pty_line::write(const unsigned char *bytes, size_t count)
{
    return ::write(master_, bytes, count);
}

uint32_t pty_line::speed()
{
    struct termios2 t {};
    if (ioctl(slave_, TCGETS2, &t) == 0)
        speed_ = t.c_ospeed;
    return speed_;
}
