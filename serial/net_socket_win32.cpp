// The network port's socket on Windows: Winsock 2 (ws2_32, a system
// library), non-blocking sockets and select for every bound. Each socket
// holds its own reference to Winsock, taken at the connect and given back
// at the close; so does each lookup, which may outlive the connect that
// asked for it.
#include "serial/net_socket.h"

// Winsock's headers come before windows.h, which would bring the old ones.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>

static_assert(sizeof(sockaddr_storage) <= sizeof(net_address{}.bytes), "a socket address fits a net_address");
static_assert(NET_ADDRESS_LIMIT <= FD_SETSIZE, "every attempt fits one select");

namespace {

SOCKET socket_of(std::intptr_t native)
{
    return static_cast<SOCKET>(native);
}

timeval time_left(monotonic_time deadline)
{
    const int32_t wait = milliseconds_until(deadline);
    return timeval{static_cast<long>(wait / 1000), static_cast<long>((wait % 1000) * 1000)};
}

// Waits until the socket is writable (or its connect failed) or readable,
// until the deadline: 1 ready, 0 the time ran out, -1 failed. A deadline
// that has passed still looks once, without waiting; a wait that has run
// its time never looks again.
int wait_for(SOCKET s, bool writable, monotonic_time deadline)
{
    for (;;) {
        fd_set ready_set;
        fd_set failed_set;
        FD_ZERO(&ready_set);
        FD_ZERO(&failed_set);
        FD_SET(s, &ready_set);
        FD_SET(s, &failed_set);
        timeval left = time_left(deadline);
        const int ready =
            select(0, writable ? nullptr : &ready_set, writable ? &ready_set : nullptr, &failed_set, &left);
        if (ready == SOCKET_ERROR)
            return -1;
        if (ready > 0)
            return 1;
        // The system's timer may end a wait a little early.
        if (deadline_passed(deadline))
            return 0;
    }
}

net_error system_error()
{
    return {net_error::kind::system, WSAGetLastError()};
}

// A reset while the connection is being made comes after the server took
// it: the server is there and closed it.
net_error connect_failure(int code)
{
    if (code == WSAECONNRESET || code == WSAECONNABORTED)
        return {net_error::kind::closed, code};
    return {net_error::kind::system, code};
}

// Starts a non-blocking connect to the address: the socket, or
// INVALID_SOCKET with the failure when it could not even begin.
SOCKET start_connect(const net_address &address, net_error &error)
{
    SOCKET s = socket(address.family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        error = system_error();
        return INVALID_SOCKET;
    }
    u_long non_blocking = 1;
    (void)ioctlsocket(s, FIONBIO, &non_blocking);
    const auto *where = reinterpret_cast<const sockaddr *>(address.bytes.data());
    if (::connect(s, where, static_cast<int>(address.size)) != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
        error = connect_failure(WSAGetLastError());
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// The outcome of a connect that select reported: 0 connected, else the error.
int connect_outcome(SOCKET s, bool failed)
{
    int failure = 0;
    int length = sizeof failure;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&failure), &length) != 0)
        return WSAGetLastError();
    // A connect reported failed without its error still failed.
    return failure == 0 && failed ? WSAECONNREFUSED : failure;
}

// The attempts under way, in the order they began.
struct attempts {
    std::array<SOCKET, NET_ADDRESS_LIMIT> sockets{};
    size_t count = 0;

    void add(SOCKET s) { sockets[count++] = s; }
    SOCKET take(size_t at)
    {
        const SOCKET s = sockets[at];
        for (size_t i = at + 1; i < count; ++i)
            sockets[i - 1] = sockets[i];
        --count;
        return s;
    }
    void close_all()
    {
        while (count > 0)
            closesocket(take(0));
    }
};

// Winsock taken for as long as the object lives.
class winsock_reference {
  public:
    winsock_reference()
    {
        WSADATA data{};
        started_ = WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~winsock_reference()
    {
        if (started_ == 0)
            WSACleanup();
    }
    winsock_reference(const winsock_reference &) = delete;
    winsock_reference &operator=(const winsock_reference &) = delete;

    int failure() const { return started_; }
    // The reference stays taken, for a socket that holds it.
    void keep() { started_ = -1; }

  private:
    int started_;
};

} // namespace

net_error net_system_resolver(const char *host, const char *service, bool numeric_only, net_addresses &found)
{
    found.count = 0;
    const winsock_reference winsock;
    if (winsock.failure() != 0)
        return {net_error::kind::system, winsock.failure()};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV | (numeric_only ? AI_NUMERICHOST : 0);
    addrinfo *list = nullptr;
    if (const int resolved = getaddrinfo(host, service, &hints, &list); resolved != 0)
        return {net_error::kind::resolve, resolved};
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
    winsock_reference winsock;
    if (winsock.failure() != 0) {
        error = {net_error::kind::system, winsock.failure()};
        return false;
    }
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
            const SOCKET s = start_connect(addresses.list[next++], error);
            if (s != INVALID_SOCKET)
                waiting.add(s);
            next_turn = s != INVALID_SOCKET ? deadline_after_ms(NET_ATTEMPT_DELAY_MS) : monotonic_clock::now();
            continue;
        }
        if (waiting.count == 0)
            return false;
        fd_set connected_set;
        fd_set failed_set;
        FD_ZERO(&connected_set);
        FD_ZERO(&failed_set);
        for (size_t i = 0; i < waiting.count; ++i) {
            FD_SET(waiting.sockets[i], &connected_set);
            FD_SET(waiting.sockets[i], &failed_set);
        }
        timeval left = time_left(next < addresses.count && next_turn < deadline ? next_turn : deadline);
        const int ready = select(0, nullptr, &connected_set, &failed_set, &left);
        if (ready == SOCKET_ERROR) {
            error = system_error();
            waiting.close_all();
            return false;
        }
        for (size_t at = 0; ready > 0 && at < waiting.count;) {
            const SOCKET s = waiting.sockets[at];
            const bool failed = FD_ISSET(s, &failed_set) != 0;
            if (!failed && FD_ISSET(s, &connected_set) == 0) {
                ++at;
                continue;
            }
            waiting.take(at);
            const int failure = connect_outcome(s, failed);
            if (failure == 0) {
                waiting.close_all();
                const BOOL on = TRUE;
                (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
                native_ = static_cast<std::intptr_t>(s);
                winsock.keep();
                error = {};
                return true;
            }
            error = connect_failure(failure);
            closesocket(s);
            // A failed attempt hands its turn on at once.
            next_turn = monotonic_clock::now();
        }
        if (waiting.count > 0 && deadline_passed(deadline)) {
            waiting.close_all();
            error = {net_error::kind::timeout, WSAETIMEDOUT};
            return false;
        }
    }
}

void net_socket::close()
{
    if (native_ == CLOSED)
        return;
    const int saved = WSAGetLastError();
    closesocket(socket_of(native_));
    native_ = CLOSED;
    WSACleanup();
    WSASetLastError(saved);
}

void net_socket::finish(int32_t timeout_ms)
{
    if (native_ == CLOSED)
        return;
    if (shutdown(socket_of(native_), SD_SEND) == 0) {
        const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_ms));
        std::array<char, 256> dropped{};
        // A peer that keeps sending is left at the deadline.
        while (!deadline_passed(deadline) && wait_for(socket_of(native_), false, deadline) > 0) {
            const int n = recv(socket_of(native_), dropped.data(), static_cast<int>(dropped.size()), 0);
            if (n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK))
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
        const int n =
            ::send(socket_of(native_), reinterpret_cast<const char *>(bytes + done), static_cast<int>(count - done), 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        const int code = WSAGetLastError();
        if (code != WSAEWOULDBLOCK) {
            error = {code == WSAECONNRESET || code == WSAECONNABORTED ? net_error::kind::closed
                                                                      : net_error::kind::system,
                     code};
            return false;
        }
        // A peer that takes a little now and then never stretches the bound.
        const int ready = deadline_passed(deadline) ? 0 : wait_for(socket_of(native_), true, deadline);
        if (ready <= 0) {
            error = ready == 0 ? net_error{net_error::kind::timeout, WSAETIMEDOUT} : system_error();
            return false;
        }
    }
    return true;
}

net_wait net_socket::wait_readable(int32_t timeout_ms, net_error &error)
{
    const int ready = wait_for(socket_of(native_), false, deadline_after_ms(static_cast<uint64_t>(timeout_ms)));
    if (ready < 0) {
        error = system_error();
        return net_wait::failed;
    }
    return ready > 0 ? net_wait::ready : net_wait::quiet;
}

long net_socket::receive(uint8_t *buffer, size_t size, net_error &error)
{
    const int n = recv(socket_of(native_), reinterpret_cast<char *>(buffer), static_cast<int>(size), 0);
    if (n > 0)
        return n;
    if (n == 0) {
        error = {net_error::kind::closed, 0};
        return 0;
    }
    const int code = WSAGetLastError();
    if (code == WSAEWOULDBLOCK)
        return NOTHING_WAITING;
    error = {code == WSAECONNRESET || code == WSAECONNABORTED ? net_error::kind::closed : net_error::kind::system,
             code};
    return -1;
}

void net_error_text(const net_error &error, char *buffer, size_t size)
{
    if (size == 0)
        return;
    buffer[0] = '\0';
    switch (error.what) {
    case net_error::kind::none: return;
    case net_error::kind::closed: std::snprintf(buffer, size, "the server closed the connection"); return;
    case net_error::kind::lookup_timeout: std::snprintf(buffer, size, "the lookup did not end in time"); return;
    case net_error::kind::resolve:
        if (error.code == 0) {
            std::snprintf(buffer, size, "no address found");
            return;
        }
        break;
    case net_error::kind::system:
    case net_error::kind::timeout: break;
    }
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(error.code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer,
                                  static_cast<DWORD>(size > 0xFFFF ? 0xFFFF : size), nullptr);
    if (length == 0 || length >= size) {
        std::snprintf(buffer, size, "network error %d", error.code);
        return;
    }
    buffer[length] = '\0';
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' || buffer[length - 1] == ' '))
        buffer[--length] = '\0';
}
