// The serial port's system calls on POSIX (Linux): termios2 for every
// speed of the line speed table, flock and TIOCEXCL for exclusive use,
// poll with a monotonic deadline for the total time-outs. What the
// endings undo is kept in port_release_posix.cpp; the hints that follow
// the system's texts are port_hints_posix.cpp.
//
// Line: a path that is not a terminal fails the first query of its
// settings (PROP_QUERY_FAILED, "could not get comm properties", with the
// system's reason).
//
// Writes: a write returns when its bytes have left the host. The driver's
// output queue is drained (TIOCOUTQ, then tcdrain's TCSBRK for the last
// bytes in the transmitter) within the write's time-out, and the write
// lasts at least the bytes' time on the wire at the line's speed, which a
// pseudo-terminal (whose queue always reads empty) would otherwise not.
//
// The program's own terminal (its standard streams' or its controlling
// terminal) is never taken as a port: the device's bytes and line settings
// would land on the operator's screen and keyboard.
//
// <asm/termbits.h> and <termios.h> clash: only the former is used here.
#include "serial/port_platform.h"
#include "serial/port_release_posix.h"

#include "common/deadline.h"
#include "common/line_time.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

// Sleeps until the point on the monotonic clock, resuming after signals.
void sleep_until(monotonic_time when)
{
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    if (since_epoch <= 0)
        return;
    const timespec at{static_cast<time_t>(since_epoch / 1000000000), static_cast<long>(since_epoch % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// Waits until the bytes of a write that began at `start` have left the
// host: the driver's queue has emptied and the transmitter has sent its
// last byte, and their time on the wire has passed. false, with ETIMEDOUT
// and *written reduced by the bytes still queued, when bytes are still
// queued at the write's deadline. (Only bytes still queued make a drain
// fail: a process that merely woke late has still written its bytes.)
bool wait_until_sent(int fd, uint32_t speed, monotonic_time start, int32_t count, monotonic_time deadline,
                     int32_t *written)
{
    for (;;) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            break;
        if (monotonic_clock::now() >= deadline) {
            *written = queued < count ? count - queued : 0;
            errno = ETIMEDOUT;
            return false;
        }
        // Wait about as long as the queued bytes need, then look again.
        auto wait = wire_time(static_cast<uint64_t>(queued), speed);
        if (wait < std::chrono::microseconds(200))
            wait = std::chrono::microseconds(200);
        auto until = monotonic_clock::now() + wait;
        sleep_until(until < deadline ? until : deadline);
    }
    // The queue is empty: what is left is the few bytes in the
    // transmitter's own buffer (tcdrain), which the line takes in a moment.
    while (ioctl(fd, TCSBRK, 1) != 0 && errno == EINTR) {
    }
    // The bytes are out; a line cannot have carried them faster than this.
    sleep_until(start + wire_time(static_cast<uint64_t>(count), speed));
    return true;
}

// The device number of the terminal open on fd: the one behind an alias
// such as /dev/tty or /dev/console where the driver tells it (TIOCGDEV),
// else the node's own; 0 when fd is not a terminal.
struct terminal_numbers {
    dev_t node = 0;
    dev_t behind = 0;
};
terminal_numbers terminal_of(int fd)
{
    terminal_numbers numbers;
    struct stat info {};
    struct termios2 t {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || ioctl(fd, TCGETS2, &t) != 0)
        return numbers;
    numbers.node = info.st_rdev;
    unsigned int behind = 0;
    numbers.behind = ioctl(fd, TIOCGDEV, &behind) == 0 ? static_cast<dev_t>(behind) : info.st_rdev;
    return numbers;
}

bool same_terminal(const terminal_numbers &a, const terminal_numbers &b)
{
    for (dev_t x : {a.node, a.behind})
        for (dev_t y : {b.node, b.behind})
            if (x != 0 && x == y)
                return true;
    return false;
}

// Whether fd is the terminal the program runs on: that of its standard
// input, output or error, or its controlling terminal (whose session
// only that terminal reports).
bool is_own_terminal(int fd)
{
    const terminal_numbers port = terminal_of(fd);
    if (port.node == 0)
        return false;
    for (int own : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (same_terminal(port, terminal_of(own)))
            return true;
    pid_t session = 0;
    return ioctl(fd, TIOCGSID, &session) == 0 && session == getsid(0);
}

} // namespace

bool platform_port::open(const port_target &target)
{
    close();
    name_ = target.name;
    device_ = target.device;
    source_ = target.source;
    speed_ = 0;
    if (source_ == port_path_source::empty_variable) {
        last_error_ = EINVAL;
        return false;
    }
    own_terminal_ = false;
    int fd = ::open(device_.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        last_error_ = errno;
        return false;
    }
    if (is_own_terminal(fd)) {
        own_terminal_ = true;
        last_error_ = EBUSY;
        ::close(fd);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        last_error_ = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return false;
    }
    // Nothing of the line has changed yet: the slot keeps its settings.
    const int slot = take_release_slot(fd);
    // Refuses further openers that are not root; the lock covers the rest.
    // A path that is not a terminal fails later, when the line is set.
    (void)ioctl(fd, TIOCEXCL);
    if (slot >= 0)
        raise_low_latency(fd, static_cast<size_t>(slot));
    native_ = fd;
    release_slot_ = slot;
    return true;
}

void platform_port::close()
{
    if (native_ == CLOSED)
        return;
    const int saved = errno;
    const int fd = static_cast<int>(native_);
    native_ = CLOSED;
    if (release_slot_ >= 0) {
        // The slot may be empty already: an ending's release took it.
        release_port_slot(static_cast<size_t>(release_slot_));
        release_slot_ = -1;
    } else {
        (void)ioctl(fd, TIOCNXCL);
        (void)flock(fd, LOCK_UN);
        ::close(fd);
    }
    errno = saved;
}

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

bool platform_port::set_timeouts(const port_timeouts &timeouts)
{
    timeouts_ = timeouts;
    return true;
}

bool platform_port::write(const void *buffer, int32_t count, int32_t *written)
{
    const int fd = static_cast<int>(native_);
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    const monotonic_time start = monotonic_clock::now();
    const monotonic_time deadline = start + std::chrono::milliseconds(write_total_ms(timeouts_, count));
    int32_t done = 0;
    *written = 0;
    while (done < count) {
        ssize_t n = ::write(fd, bytes + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int32_t>(n);
            *written = done;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            last_error_ = errno;
            return false;
        }
        // The device does not take more yet: wait for room until the
        // write's deadline. Running out of time is a failed write.
        int wait = milliseconds_until(deadline);
        if (wait == 0) {
            last_error_ = ETIMEDOUT;
            return false;
        }
        pollfd watch{fd, POLLOUT, 0};
        int ready = poll(&watch, 1, wait);
        if (ready < 0 && errno != EINTR) {
            last_error_ = errno;
            return false;
        }
        if (ready > 0 && (watch.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            last_error_ = EIO;
            return false;
        }
    }
    if (!wait_until_sent(fd, speed_, start, count, deadline, written)) {
        last_error_ = errno;
        return false;
    }
    return true;
}

bool platform_port::read(void *buffer, int32_t size, int32_t *received)
{
    const int fd = static_cast<int>(native_);
    auto *out = static_cast<unsigned char *>(buffer);
    const monotonic_time deadline = deadline_after_ms(read_total_ms(timeouts_, size));
    int32_t got = 0;
    *received = 0;
    std::array<unsigned char, 256> chunk{};
    while (got < size) {
        int wait = milliseconds_until(deadline);
        if (wait == 0)
            break;
        pollfd watch{fd, POLLIN, 0};
        int ready = poll(&watch, 1, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            last_error_ = errno;
            return false;
        }
        if (ready == 0)
            continue; // the loop checks the deadline
        if ((watch.revents & POLLIN) == 0) {
            // Hang-up or error without data: the device has gone.
            last_error_ = EIO;
            return false;
        }
        size_t want = static_cast<size_t>(size - got);
        if (want > chunk.size())
            want = chunk.size();
        ssize_t n = ::read(fd, chunk.data(), want);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            last_error_ = errno;
            return false;
        }
        if (n == 0) {
            last_error_ = EIO;
            return false;
        }
        // NUL bytes are dropped here and do not count towards size.
        int32_t kept = drop_nul_bytes(chunk.data(), static_cast<int32_t>(n));
        std::memcpy(out + got, chunk.data(), static_cast<size_t>(kept));
        got += kept;
        *received = got;
    }
    return true;
}

void platform_port::purge()
{
    // Input only: at every purge nothing of ours is waiting to go out (a
    // serial port's close waits until its output has gone), and on a
    // pseudo-terminal an output flush would destroy bytes that the other
    // end has simply not read yet.
    (void)ioctl(static_cast<int>(native_), TCFLSH, TCIFLUSH);
}

void platform_port::error_text(char *buffer, size_t size) const
{
    if (own_terminal_ && last_error_ == EBUSY) {
        own_terminal_text(name_.data(), device_.data(), source_, buffer, size);
        return;
    }
    if (source_ == port_path_source::empty_variable && last_error_ == EINVAL) {
        const int number = com_number(name_.data());
        std::snprintf(buffer, size,
                      "BRINDLE_%s is set but empty (set it to the device's path, or unset it for /dev/ttyS%d)",
                      name_.data(), number - 1);
        return;
    }
    int written = std::snprintf(buffer, size, "%s", std::strerror(last_error_));
    if (written < 0 || static_cast<size_t>(written) >= size)
        return;
    port_error_hint(last_error_, name_.data(), device_.data(), source_, buffer + written,
                    size - static_cast<size_t>(written));
}

void platform_sleep_ms(uint32_t ms)
{
    struct timespec wait {
        static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L
    };
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}
