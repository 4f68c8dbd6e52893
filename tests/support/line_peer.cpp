/*
 * Gives a test one end of a serial line. The default constructor makes a fresh pseudo-terminal and
 * keeps both of its sides open, while the other constructor opens an existing line raw at a given
 * speed. Every read waits in wait_for_bytes(), which polls in short slices, so finish() can stop a
 * script thread started by play(). The destructor calls finish() before closing anything.
 */
#include "tests/support/line_peer.h"

#include "common/deadline.h"
#include "tests/support/process_io.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The speeds the tests use, as the terminal interface names them.
speed_t speed_code(uint32_t speed)
{
    switch (speed) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    // Any other speed gives B0, which the opening constructor treats as failure.
    default: return B0;
    }
}

// A waiting script looks at finish() this often.
constexpr int FINISH_CHECK_MS = 50;

} // namespace

line_peer::line_peer()
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return;
    char slave[128] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, slave, sizeof slave) != 0) {
        close(master);
        return;
    }
    path_ = slave;
    // Holding the slave side keeps the line's settings while the peer reopens it. fd_ is set only
    // after this succeeds, so ready() means both sides are open.
    other_side_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (other_side_ < 0) {
        close(master);
        return;
    }
    fd_ = master;
}

line_peer::line_peer(const std::string &path, uint32_t speed) : path_(path)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (speed != 0) {
        termios t{};
        const speed_t code = speed_code(speed);
        if (code == B0 || tcgetattr(fd, &t) != 0) {
            close(fd);
            return;
        }
        cfmakeraw(&t);
        cfsetspeed(&t, code);
        // Input that arrived before the line went raw is dropped before the new settings apply.
        tcflush(fd, TCIFLUSH);
        if (tcsetattr(fd, TCSANOW, &t) != 0) {
            close(fd);
            return;
        }
    }
    fd_ = fd;
}

line_peer::~line_peer()
{
    finish();
    if (fd_ >= 0)
        close(fd_);
    if (other_side_ >= 0)
        close(other_side_);
}

bool line_peer::send(const std::string &bytes)
{
    return fd_ >= 0 && write_all(fd_, bytes);
}

bool line_peer::wait_for_bytes(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // Each poll waits at most what milliseconds_until gives with FINISH_CHECK_MS, so
        // finishing_ is checked between slices; left reaching 0 means the deadline has passed.
        const int32_t left = milliseconds_until(deadline, FINISH_CHECK_MS);
        pollfd watch{fd_, POLLIN, 0};
        int ready = poll(&watch, 1, left);
        if (ready > 0)
            return (watch.revents & POLLIN) != 0; // else hung up
        if (ready < 0 && errno != EINTR)
            return false;
        if (left == 0 || finishing_)
            return false;
    }
}

std::string line_peer::read_some(int timeout_ms)
{
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_ms));
    while (fd_ >= 0 && wait_for_bytes(deadline)) {
        char chunk[512];
        ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n > 0)
            return std::string(chunk, static_cast<size_t>(n));
        if (n == 0 || errno != EINTR)
            break;
    }
    return "";
}

int line_peer::read_byte(int timeout_ms)
{
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_ms));
    while (fd_ >= 0 && wait_for_bytes(deadline)) {
        unsigned char byte = 0;
        ssize_t n = read(fd_, &byte, 1);
        if (n == 1)
            return byte;
        if (n == 0 || errno != EINTR)
            break;
    }
    return -1;
}

std::string line_peer::read_line(int timeout_ms)
{
    std::string text;
    // Each byte gets the whole time-out anew, so a slowly arriving line can take longer than
    // timeout_ms in all. On a time-out, the text so far is returned without a line feed.
    for (int byte; (byte = read_byte(timeout_ms)) >= 0;) {
        text.push_back(static_cast<char>(byte));
        if (byte == '\n')
            break;
    }
    return text;
}

std::string line_peer::read_until_quiet(int first_ms, int quiet_ms)
{
    std::string got;
    // With 3000 and 200, for example, the call returns once 200 ms pass with nothing after the
    // last byte, or after 3000 ms if nothing came at all.
    for (int byte; (byte = read_byte(got.empty() ? first_ms : quiet_ms)) >= 0;)
        got.push_back(static_cast<char>(byte));
    return got;
}

void line_peer::play(std::function<void(line_peer &)> script)
{
    // Joining the previous script first keeps one script at a time.
    finish();
    script_ = std::thread([this, script = std::move(script)] { script(*this); });
}

void line_peer::finish()
{
    // This is set before the join, so a script waiting in wait_for_bytes gives up within one slice
    // instead of waiting out its time-out.
    finishing_ = true;
    if (script_.joinable())
        script_.join();
    // Reads of the test itself wait their whole time again.
    finishing_ = false;
}
