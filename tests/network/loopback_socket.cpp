/*
 * Loopback TCP ends for the tests. tcp_listener binds a port the kernel picks and accepts
 * connections, and tcp_end connects to such a port or wraps an accepted socket. tcp_end sends, and
 * reads with poll timeouts through read_once. read_once records in last_end_ whether the peer
 * closed or reset, and await_end reports that. tcp_end owns its descriptor alone: a move hands it
 * over and destruction closes it.
 */
#include "tests/network/loopback_socket.h"

#include "common/deadline.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A byte sent goes at once, as the utility's single bytes must.
void no_delay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

tcp_end tcp_end::connect_to(uint16_t port)
{
    // SOCK_CLOEXEC keeps the socket out of programs the tests start.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return tcp_end();
    const sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return tcp_end();
    }
    no_delay(fd);
    return tcp_end(fd);
}

tcp_end::~tcp_end()
{
    close_now();
}

tcp_end::tcp_end(tcp_end &&other) noexcept : fd_(other.fd_), last_end_(other.last_end_)
{
    // The moved-from end gives up the descriptor, so its destructor closes nothing.
    other.fd_ = -1;
}

tcp_end &tcp_end::operator=(tcp_end &&other) noexcept
{
    if (this != &other) {
        // Drops the descriptor this end held before taking the other's.
        close_now();
        fd_ = other.fd_;
        last_end_ = other.last_end_;
        other.fd_ = -1;
    }
    return *this;
}

void tcp_end::close_now()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

bool tcp_end::send(const std::string &bytes)
{
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE. Partial
        // sends, zero returns and EINTR are retried until all bytes are out.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            return false;
    }
    return fd_ >= 0;
}

// Returns the byte count read, 0 when there is no socket or the peer ended, and -1 when nothing
// came within the wait or the read was interrupted.
int tcp_end::read_once(int wait_ms, std::string &into)
{
    if (fd_ < 0)
        return 0;
    pollfd watch{fd_, POLLIN, 0};
    if (poll(&watch, 1, wait_ms) <= 0)
        return -1;
    char chunk[4096];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
        into.append(chunk, static_cast<size_t>(n));
        return static_cast<int>(n);
    }
    if (n == 0) {
        last_end_ = ending::closed;
        return 0;
    }
    if (errno == EINTR || errno == EAGAIN)
        return -1;
    // A reset is told apart from every other failure, which counts as a close.
    last_end_ = errno == ECONNRESET ? ending::reset : ending::closed;
    return 0;
}

std::string tcp_end::read_bytes(size_t count, int timeout_ms)
{
    std::string bytes;
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_ms));
    while (bytes.size() < count) {
        // Waits that time out keep looping until the deadline. Since each read takes up to 4096
        // bytes, the result can be longer than count, and it is shorter when the peer ends first.
        const int32_t left = milliseconds_until(deadline);
        if (left == 0 || read_once(left, bytes) == 0)
            break;
    }
    return bytes;
}

std::string tcp_end::read_some(int timeout_ms)
{
    std::string bytes;
    read_once(timeout_ms, bytes);
    return bytes;
}

std::string tcp_end::read_until_quiet(int first_ms, int quiet_ms)
{
    std::string bytes;
    int wait_ms = first_ms;
    // After the first read only quiet_ms is waited. With first_ms 1000 and quiet_ms 100, a burst
    // followed by 100 ms of silence ends the call.
    while (read_once(wait_ms, bytes) > 0)
        wait_ms = quiet_ms;
    return bytes;
}

tcp_end::ending tcp_end::await_end(int timeout_ms, std::string *before)
{
    std::string bytes;
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_ms));
    // Stays none when the deadline passes with the peer still connected. Bytes received before the
    // end go to before.
    ending seen = ending::none;
    for (;;) {
        const int32_t left = milliseconds_until(deadline);
        if (left == 0)
            break;
        if (read_once(left, bytes) == 0) {
            seen = last_end_;
            break;
        }
    }
    if (before != nullptr)
        before->append(bytes);
    return seen;
}

tcp_listener::tcp_listener()
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    // Port 0 lets the kernel choose a free port, and getsockname reads the chosen one back into
    // port_.
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    port_ = ntohs(address.sin_port);
}

tcp_listener::~tcp_listener()
{
    if (fd_ >= 0)
        close(fd_);
}

tcp_end tcp_listener::accept_one(int timeout_ms)
{
    pollfd watch{fd_, POLLIN, 0};
    // A listener that failed to open, or no connection within the timeout, gives a default end.
    if (fd_ < 0 || poll(&watch, 1, timeout_ms) <= 0)
        return tcp_end();
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        no_delay(fd);
    return tcp_end(fd);
}
