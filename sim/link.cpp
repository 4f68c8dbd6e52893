// The emulator's link to the host over a pseudo-terminal.
//
// The master runs in packet mode (TIOCPKT): each read delivers a status
// byte first. 0 means data follows; otherwise the byte reports an event on
// the slave, and TIOCPKT_FLUSHREAD there means the host has discarded its
// input, which the utility does on every open of the port. Those events
// are counted by sim_flush_count.
//
// <asm/termbits.h> and <termios.h> clash: only the former is used here.
#include "sim/link.h"
#include "sim/sim.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

using steady = std::chrono::steady_clock;

int master_fd = -1;
int slave_fd = -1;
std::FILE *record_file = nullptr;
bool nul_bytes = false;
unsigned flushes = 0;
volatile std::sig_atomic_t stop_requested = 0;

// Bytes received from the host and not yet handed out.
std::array<unsigned char, 512> pending{};
size_t pending_start = 0;
size_t pending_end = 0;

// How long a send waits for the host's side to take bytes before the
// rest is lost, as on a line that nobody listens to.
constexpr int SEND_WAIT_MS = 500;

void record(const unsigned char *data, size_t size)
{
    if (record_file == nullptr || size == 0)
        return;
    std::fwrite(data, 1, size, record_file);
    std::fflush(record_file);
}

// One read of the master: data goes to the pending bytes, status bytes
// are counted. Returns false when the link is gone.
bool take_packet()
{
    std::array<unsigned char, 257> packet{};
    size_t room = pending.size() - pending_end;
    if (room == 0)
        return true;
    size_t want = room + 1 < packet.size() ? room + 1 : packet.size();
    ssize_t n = read(master_fd, packet.data(), want);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    if (n == 0)
        return false;
    if (packet[0] == TIOCPKT_DATA) {
        size_t count = static_cast<size_t>(n) - 1;
        std::memcpy(pending.data() + pending_end, packet.data() + 1, count);
        pending_end += count;
        record(packet.data() + 1, count);
    } else if ((packet[0] & TIOCPKT_FLUSHREAD) != 0) {
        ++flushes;
    }
    return true;
}

[[noreturn]] void finish_run()
{
    // Take up whatever the host has sent already, so the record is whole.
    pending_start = pending_end = 0;
    for (;;) {
        pollfd watch{master_fd, POLLIN, 0};
        if (poll(&watch, 1, 100) <= 0 || (watch.revents & POLLIN) == 0)
            break;
        pending_start = pending_end = 0;
        if (!take_packet())
            break;
    }
    if (record_file != nullptr)
        std::fclose(record_file);
    std::exit(0);
}

void check_stop()
{
    if (stop_requested != 0)
        finish_run();
}

bool set_raw(int fd)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_iflag = IGNBRK;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS)) | CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}

} // namespace

const char *link_open()
{
    master_fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_fd < 0 || grantpt(master_fd) != 0 || unlockpt(master_fd) != 0) {
        std::perror("brindlesim: pseudo-terminal");
        return nullptr;
    }
    const char *path = ptsname(master_fd);
    if (path == nullptr) {
        std::perror("brindlesim: ptsname");
        return nullptr;
    }
    slave_fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_fd < 0 || !set_raw(slave_fd)) {
        std::perror("brindlesim: slave");
        return nullptr;
    }
    int on = 1;
    if (ioctl(master_fd, TIOCPKT, &on) != 0) {
        std::perror("brindlesim: packet mode");
        return nullptr;
    }
    int flags = fcntl(master_fd, F_GETFL);
    fcntl(master_fd, F_SETFL, flags | O_NONBLOCK);
    return path;
}

bool link_record(const char *path)
{
    record_file = std::fopen(path, "wb");
    return record_file != nullptr;
}

void link_set_nul_bytes(bool on)
{
    nul_bytes = on;
}

uint32_t link_host_line_speed()
{
    struct termios2 t {};
    if (ioctl(slave_fd, TCGETS2, &t) != 0)
        return 0;
    return t.c_ospeed;
}

void link_request_stop()
{
    stop_requested = 1;
}

int sim_read_byte(int timeout_ms)
{
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        check_stop();
        if (pending_start < pending_end)
            return pending[pending_start++];
        pending_start = pending_end = 0;
        int wait = -1;
        if (timeout_ms >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
            if (left < 0)
                return -1;
            wait = static_cast<int>(left) + 1;
        }
        pollfd watch{master_fd, POLLIN, 0};
        int ready = poll(&watch, 1, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return -2;
        }
        if (ready == 0)
            continue;
        if ((watch.revents & POLLIN) == 0)
            return -2;
        if (!take_packet())
            return -2;
    }
}

void sim_write(const void *data, size_t size)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::array<unsigned char, 1024> out{};
    while (size > 0) {
        // With NUL bytes on, each byte goes out behind a 0x00.
        size_t take = nul_bytes ? (size < out.size() / 2 ? size : out.size() / 2)
                                : (size < out.size() ? size : out.size());
        size_t length = 0;
        for (size_t i = 0; i < take; ++i) {
            if (nul_bytes)
                out[length++] = 0x00;
            out[length++] = bytes[i];
        }
        bytes += take;
        size -= take;
        size_t sent = 0;
        auto deadline = steady::now() + std::chrono::milliseconds(SEND_WAIT_MS);
        while (sent < length) {
            ssize_t n = write(master_fd, out.data() + sent, length - sent);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
            if (left <= 0)
                return; // nobody takes the bytes: they are lost
            pollfd watch{master_fd, POLLOUT, 0};
            poll(&watch, 1, static_cast<int>(left) + 1);
        }
    }
}

void sim_write_text(const char *text)
{
    sim_write(text, std::strlen(text));
}

unsigned sim_flush_count()
{
    return flushes;
}

namespace {
constexpr int WAIT_SLICE_MS = 100; // how often a wait looks for a reopened port
}

int sim_wait_first_byte(int wait_ms)
{
    unsigned at_start = flushes;
    for (int waited = 0; waited < wait_ms; waited += WAIT_SLICE_MS) {
        int byte = sim_read_byte(WAIT_SLICE_MS);
        if (byte != -1)
            return byte;
        if (flushes != at_start)
            return -1;
    }
    return -1;
}

void sim_ignore_until_reopen(int wait_ms)
{
    unsigned at_start = flushes;
    for (int waited = 0; waited < wait_ms; waited += WAIT_SLICE_MS) {
        if (sim_read_byte(WAIT_SLICE_MS) == -2 || flushes != at_start)
            return;
    }
}

void sim_sleep_ms(int ms)
{
    if (ms <= 0)
        return;
    struct timespec wait {
        static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L
    };
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR)
        check_stop();
    check_stop();
}
