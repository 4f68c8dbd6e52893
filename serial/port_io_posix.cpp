// The POSIX (Linux) port's reads and writes: poll with a monotonic
// deadline for the total time-outs.
//
// Writes: a write returns when its bytes have left the host. The driver's
// output queue is drained (TIOCOUTQ, then tcdrain's TCSBRK for the last
// bytes in the transmitter) within the write's time-out, and the write
// lasts at least the bytes' time on the wire at the line's speed, which a
// pseudo-terminal (whose queue always reads empty) would otherwise not.
//
// <asm/termbits.h> and <termios.h> clash: only the former is used here.
#include "serial/port_platform.h"

#include "common/deadline.h"
#include "common/line_time.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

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

} // namespace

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

void platform_sleep_ms(uint32_t ms)
{
    struct timespec wait {
        static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L
    };
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}
