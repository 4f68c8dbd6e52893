// The network port's socket on POSIX: non-blocking connect and poll for
// every bound, MSG_NOSIGNAL so that a closed connection is an error and
// not SIGPIPE.
#include "serial/net_socket.h"

#include "common/deadline.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int fd_of(std::intptr_t native)
{
    return static_cast<int>(native);
}

// Waits for one of the events on fd until the deadline: 1 ready, 0 the
// time ran out, -1 failed.
int wait_for(int fd, short events, monotonic_time deadline)
{
    for (;;) {
        // A deadline that has passed still looks once: what is there is ready.
        const int wait = milliseconds_until(deadline);
        pollfd watch{fd, events, 0};
        const int ready = poll(&watch, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready > 0)
            return 1;
        if (wait == 0)
            return 0;
    }
}

// One address: connected within the deadline, or its failure.
int connect_one(const addrinfo &address, monotonic_time deadline, net_error &error)
{
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (fd < 0) {
        error = {net_error::kind::system, errno};
        return -1;
    }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
        error = {net_error::kind::system, errno};
        ::close(fd);
        return -1;
    }
    const int ready = wait_for(fd, POLLOUT, deadline);
    int failure = 0;
    socklen_t length = sizeof failure;
    if (ready <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0) {
        error = ready == 0 ? net_error{net_error::kind::timeout, ETIMEDOUT}
                           : net_error{net_error::kind::system, failure != 0 ? failure : errno};
        ::close(fd);
        return -1;
    }
    const int on = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

} // namespace

bool net_socket::connect(const char *host, const char *service, int32_t timeout_ms, net_error &error)
{
    close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const int resolved = getaddrinfo(host, service, &hints, &found);
    if (resolved != 0) {
        error = {net_error::kind::resolve, resolved};
        if (resolved == EAI_SYSTEM)
            error = {net_error::kind::system, errno};
        return false;
    }
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_ms));
    for (const addrinfo *address = found; address != nullptr; address = address->ai_next) {
        const int fd = connect_one(*address, deadline, error);
        if (fd >= 0) {
            native_ = fd;
            break;
        }
        if (error.what == net_error::kind::timeout)
            break;
    }
    freeaddrinfo(found);
    return native_ != CLOSED;
}

void net_socket::close()
{
    if (native_ == CLOSED)
        return;
    const int saved = errno;
    ::close(fd_of(native_));
    native_ = CLOSED;
    errno = saved;
}

void net_socket::finish(int32_t timeout_ms)
{
    if (native_ == CLOSED)
        return;
    if (shutdown(fd_of(native_), SHUT_WR) == 0) {
        const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_ms));
        std::array<uint8_t, 256> dropped{};
        while (wait_for(fd_of(native_), POLLIN, deadline) > 0) {
            const ssize_t n = ::recv(fd_of(native_), dropped.data(), dropped.size(), 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
    }
    close();
}

bool net_socket::send(const uint8_t *bytes, size_t count, int32_t timeout_ms, net_error &error)
{
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_ms));
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::send(fd_of(native_), bytes + done, count - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = {errno == EPIPE || errno == ECONNRESET ? net_error::kind::closed : net_error::kind::system, errno};
            return false;
        }
        const int ready = wait_for(fd_of(native_), POLLOUT, deadline);
        if (ready <= 0) {
            error =
                ready == 0 ? net_error{net_error::kind::timeout, ETIMEDOUT} : net_error{net_error::kind::system, errno};
            return false;
        }
    }
    return true;
}

net_wait net_socket::wait_readable(int32_t timeout_ms, net_error &error)
{
    const int ready = wait_for(fd_of(native_), POLLIN, deadline_after_ms(static_cast<uint64_t>(timeout_ms)));
    if (ready < 0) {
        error = {net_error::kind::system, errno};
        return net_wait::failed;
    }
    return ready > 0 ? net_wait::ready : net_wait::quiet;
}

long net_socket::receive(uint8_t *buffer, size_t size, net_error &error)
{
    for (;;) {
        const ssize_t n = ::recv(fd_of(native_), buffer, size, 0);
        if (n > 0)
            return static_cast<long>(n);
        if (n == 0) {
            error = {net_error::kind::closed, 0};
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return NOTHING_WAITING;
        error = {errno == ECONNRESET ? net_error::kind::closed : net_error::kind::system, errno};
        return -1;
    }
}

void net_error_text(const net_error &error, char *buffer, size_t size)
{
    if (size == 0)
        return;
    switch (error.what) {
    case net_error::kind::resolve: std::snprintf(buffer, size, "%s", gai_strerror(error.code)); break;
    case net_error::kind::system:
    case net_error::kind::timeout: std::snprintf(buffer, size, "%s", std::strerror(error.code)); break;
    case net_error::kind::closed: std::snprintf(buffer, size, "the server closed the connection"); break;
    case net_error::kind::none: buffer[0] = '\0'; break;
    }
}
