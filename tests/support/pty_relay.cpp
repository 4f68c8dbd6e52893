// <asm/termbits.h> and <termios.h> clash: only the former is used here.
#include "tests/support/pty_relay.h"

#include "common/line_time.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using relay_clock = std::chrono::steady_clock;

// A byte nobody takes for this long is lost, as on a line nobody listens to.
constexpr std::chrono::seconds UNTAKEN_LIMIT{1};
// How often the thread looks at the stop request.
constexpr int STOP_CHECK_MS = 20;
// How often it tries again to hand over bytes the other side has no room for.
constexpr int RETRY_MS = 5;

bool make_raw(int fd)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS)) | CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}

struct timed_byte {
    unsigned char byte;
    relay_clock::time_point due;
};

// One direction of the wire.
struct lane {
    std::deque<timed_byte> bytes;
    relay_clock::time_point line_free{};
};

} // namespace

pty_relay::pty_relay(bool paced) : paced_(paced)
{
    for (end &side : ends_) {
        side.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (side.master < 0)
            return;
        std::array<char, 128> name{};
        if (grantpt(side.master) != 0 || unlockpt(side.master) != 0 ||
            ptsname_r(side.master, name.data(), name.size()) != 0)
            return;
        side.path = name.data();
        side.slave = open(side.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Raw from the start: nothing the relay hands over is echoed back
        // before a program has set its end up.
        if (side.slave < 0 || !make_raw(side.slave))
            return;
        fcntl(side.master, F_SETFL, fcntl(side.master, F_GETFL) | O_NONBLOCK);
    }
    relay_ = std::thread([this] { run(); });
}

pty_relay::~pty_relay()
{
    stopping_ = true;
    if (relay_.joinable())
        relay_.join();
    for (end &side : ends_) {
        if (side.slave >= 0)
            close(side.slave);
        if (side.master >= 0)
            close(side.master);
    }
}

uint32_t pty_relay::speed_of(const end &side)
{
    struct termios2 t {};
    if (side.slave < 0 || ioctl(side.slave, TCGETS2, &t) != 0)
        return 0;
    return t.c_ospeed;
}

void pty_relay::run()
{
    std::array<lane, 2> lanes; // lane i carries what end i sends
    std::array<unsigned char, 4096> chunk{};
    while (!stopping_) {
        const auto now = relay_clock::now();
        // Hand over what has wholly arrived.
        for (int from = 0; from < 2; ++from) {
            lane &l = lanes[static_cast<size_t>(from)];
            const int to = ends_[1 - from].master;
            size_t count = 0;
            for (; count < l.bytes.size() && count < chunk.size() && l.bytes[count].due <= now; ++count)
                chunk[count] = l.bytes[count].byte;
            if (count == 0)
                continue;
            const ssize_t n = write(to, chunk.data(), count);
            if (n > 0)
                l.bytes.erase(l.bytes.begin(), l.bytes.begin() + n);
            else if (now - l.bytes.front().due > UNTAKEN_LIMIT)
                l.bytes.clear();
        }
        // Wait for more, or for the next byte to arrive.
        int wait_ms = STOP_CHECK_MS;
        for (const lane &l : lanes) {
            if (l.bytes.empty())
                continue;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(l.bytes.front().due - now).count();
            const int until_due = left <= 0 ? RETRY_MS : static_cast<int>(left);
            if (until_due < wait_ms)
                wait_ms = until_due;
        }
        std::array<pollfd, 2> watch{{{ends_[0].master, POLLIN, 0}, {ends_[1].master, POLLIN, 0}}};
        if (poll(watch.data(), watch.size(), wait_ms) <= 0)
            continue;
        for (size_t from = 0; from < 2; ++from) {
            if ((watch[from].revents & POLLIN) == 0)
                continue;
            const ssize_t n = read(ends_[from].master, chunk.data(), chunk.size());
            if (n <= 0)
                continue;
            lane &l = lanes[from];
            const auto seen = relay_clock::now();
            const uint32_t speed = paced_ ? speed_of(ends_[from]) : 0;
            for (ssize_t i = 0; i < n; ++i) {
                auto due = seen;
                if (speed != 0) {
                    // Back to back on the line at the sender's speed.
                    due = (l.line_free > seen ? l.line_free : seen) + wire_time(1, speed);
                    l.line_free = due;
                }
                l.bytes.push_back({chunk[static_cast<size_t>(i)], due});
            }
        }
    }
}
