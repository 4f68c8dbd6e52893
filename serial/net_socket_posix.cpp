// The network port's socket on POSIX: non-blocking connects and poll for
// every bound, MSG_NOSIGNAL so that a closed connection is an error and
// not SIGPIPE.
#include "serial/net_socket.h"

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

static_assert(sizeof(sockaddr_storage) <= sizeof(net_address{}.bytes), "a socket address fits a net_address");

namespace {

int fd_of(std::intptr_t native)
{
    return static_cast<int>(native);
}

// Waits for one of the events on fd until the deadline: 1 ready, 0 the
// time ran out, -1 failed. A deadline that has passed still looks once,
// without waiting; a wait that has run its time never looks again.
int wait_for(int fd, short events, monotonic_time deadline)
{
    for (;;) {
        pollfd watch{fd, events, 0};
        const int ready = poll(&watch, 1, milliseconds_until(deadline));
        if (ready > 0)
            return 1;
        if (ready < 0 && errno != EINTR)
            return -1;
        // Timed out, or a signal came: the wait goes on only while time is left.
        if (deadline_passed(deadline))
            return 0;
    }
}

// A reset while the connection is being made comes after the server took
// it: the server is there and closed it.
net_error connect_failure(int code)
{
    if (code == ECONNRESET || code == EPIPE || code == ECONNABORTED)
        return {net_error::kind::closed, code};
    return {net_error::kind::system, code};
}

// Starts a non-blocking connect to the address: the socket, or -1 with
// the failure when it could not even begin.
int start_connect(const net_address &address, net_error &error)
{
    const int fd = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) {
        error = {net_error::kind::system, errno};
        return -1;
    }
    const auto *where = reinterpret_cast<const sockaddr *>(address.bytes.data());
    if (::connect(fd, where, static_cast<socklen_t>(address.size)) != 0 && errno != EINPROGRESS) {
        error = connect_failure(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// The outcome of a connect that poll reported: 0 connected, else the error.
int connect_outcome(int fd)
{
    int failure = 0;
    socklen_t length = sizeof failure;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0)
        return errno;
    return failure;
}

// The attempts under way, in the order they began.
struct attempts {
    std::array<pollfd, NET_ADDRESS_LIMIT> watch{};
    size_t count = 0;

    void add(int fd) { watch[count++] = pollfd{fd, POLLOUT, 0}; }
    int take(size_t at)
    {
        const int fd = watch[at].fd;
        for (size_t i = at + 1; i < count; ++i)
            watch[i - 1] = watch[i];
        --count;
        return fd;
    }
    void close_all()
    {
        while (count > 0)
            ::close(take(0));
    }
};

} // namespace

net_error net_system_resolver(const char *host, const char *service, bool numeric_only, net_addresses &found)
{
    found.count = 0;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (numeric_only ? AI_NUMERICHOST : 0);
    addrinfo *list = nullptr;
    const int resolved = getaddrinfo(host, service, &hints, &list);
    if (resolved != 0)
        return resolved == EAI_SYSTEM ? net_error{net_error::kind::system, errno}
                                      : net_error{net_error::kind::resolve, resolved};
    for (const addrinfo *at = list; at != nullptr && found.count < found.list.size(); at = at->ai_next) {
        if (at->ai_addrlen > sizeof(net_address{}.bytes))
            continue;
        net_address &address = found.list[found.count++];
        std::memcpy(address.bytes.data(), at->ai_addr, at->ai_addrlen);
        address.size = static_cast<uint32_t>(at->ai_addrlen);
        address.family = at->ai_family;
    }
    freeaddrinfo(list);
    return {};
}

bool net_socket::connect(const char *host, const char *service, int32_t timeout_ms, net_error &error)
{
    close();
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_ms));
    net_addresses addresses;
    return net_lookup(host, service, deadline, addresses, error) && connect(addresses, deadline, error);
}

bool net_socket::connect(const net_addresses &addresses, monotonic_time deadline, net_error &error)
{
    close();
    error = {net_error::kind::resolve, 0};
    attempts waiting;
    size_t next = 0;
    monotonic_time next_turn = monotonic_clock::now();
    for (;;) {
        // The next address gets its turn at once when nothing waits, else
        // once the last one started has waited its share; none begins
        // after the deadline but the first.
        if (next < addresses.count && (waiting.count == 0 || deadline_passed(next_turn)) &&
            (next == 0 || !deadline_passed(deadline))) {
            const int fd = start_connect(addresses.list[next++], error);
            if (fd >= 0)
                waiting.add(fd);
            next_turn = fd >= 0 ? deadline_after_ms(NET_ATTEMPT_DELAY_MS) : monotonic_clock::now();
            continue;
        }
        if (waiting.count == 0)
            return false;
        const monotonic_time until = next < addresses.count && next_turn < deadline ? next_turn : deadline;
        const int ready = poll(waiting.watch.data(), waiting.count, milliseconds_until(until));
        if (ready < 0 && errno != EINTR) {
            error = {net_error::kind::system, errno};
            waiting.close_all();
            return false;
        }
        for (size_t at = 0; ready > 0 && at < waiting.count;) {
            if (waiting.watch[at].revents == 0) {
                ++at;
                continue;
            }
            const int fd = waiting.take(at);
            const int failure = connect_outcome(fd);
            if (failure == 0) {
                waiting.close_all();
                const int on = 1;
                (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                native_ = fd;
                error = {};
                return true;
            }
            error = connect_failure(failure);
            ::close(fd);
            // A failed attempt hands its turn on at once.
            next_turn = monotonic_clock::now();
        }
        if (waiting.count > 0 && deadline_passed(deadline)) {
            waiting.close_all();
            error = {net_error::kind::timeout, ETIMEDOUT};
            return false;
        }
    }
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
        // A peer that keeps sending is left at the deadline.
        while (!deadline_passed(deadline) && wait_for(fd_of(native_), POLLIN, deadline) > 0) {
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
        // A peer that takes a little now and then never stretches the bound.
        const int ready = deadline_passed(deadline) ? 0 : wait_for(fd_of(native_), POLLOUT, deadline);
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
    case net_error::kind::resolve:
        std::snprintf(buffer, size, "%s", error.code != 0 ? gai_strerror(error.code) : "no address found");
        break;
    case net_error::kind::system:
    case net_error::kind::timeout: std::snprintf(buffer, size, "%s", std::strerror(error.code)); break;
    case net_error::kind::closed: std::snprintf(buffer, size, "the server closed the connection"); break;
    case net_error::kind::lookup_timeout: std::snprintf(buffer, size, "the lookup did not end in time"); break;
    case net_error::kind::none: buffer[0] = '\0'; break;
    }
}
