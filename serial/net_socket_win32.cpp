// The network port's socket on Windows: Winsock 2 (ws2_32, a system
// library), a non-blocking socket and select for every bound. Each socket
// holds its own reference to Winsock, taken at the connect and given back
// at the close.
#include "serial/net_socket.h"

#include "common/deadline.h"

// Winsock's headers come before windows.h, which would bring the old ones.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <array>
#include <cstdio>

namespace {

SOCKET socket_of(std::intptr_t native)
{
    return static_cast<SOCKET>(native);
}

// Waits until the socket is writable (or its connect failed) or readable,
// until the deadline: 1 ready, 0 the time ran out, -1 failed.
int wait_for(SOCKET s, bool writable, monotonic_time deadline)
{
    for (;;) {
        // A deadline that has passed still looks once: what is there is ready.
        const int32_t wait = milliseconds_until(deadline);
        fd_set ready_set;
        fd_set failed_set;
        FD_ZERO(&ready_set);
        FD_ZERO(&failed_set);
        FD_SET(s, &ready_set);
        FD_SET(s, &failed_set);
        timeval left{static_cast<long>(wait / 1000), static_cast<long>((wait % 1000) * 1000)};
        const int ready =
            select(0, writable ? nullptr : &ready_set, writable ? &ready_set : nullptr, &failed_set, &left);
        if (ready == SOCKET_ERROR)
            return -1;
        if (ready > 0)
            return 1;
        if (wait == 0)
            return 0;
    }
}

net_error system_error()
{
    return {net_error::kind::system, WSAGetLastError()};
}

SOCKET connect_one(const addrinfo &address, monotonic_time deadline, net_error &error)
{
    SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) {
        error = system_error();
        return INVALID_SOCKET;
    }
    u_long non_blocking = 1;
    (void)ioctlsocket(s, FIONBIO, &non_blocking);
    if (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        error = system_error();
        closesocket(s);
        return INVALID_SOCKET;
    }
    const int ready = wait_for(s, true, deadline);
    int failure = 0;
    int length = sizeof failure;
    if (ready <= 0 || getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&failure), &length) != 0 ||
        failure != 0) {
        error = ready == 0 ? net_error{net_error::kind::timeout, WSAETIMEDOUT}
                           : net_error{net_error::kind::system, failure != 0 ? failure : WSAGetLastError()};
        closesocket(s);
        return INVALID_SOCKET;
    }
    const BOOL on = TRUE;
    (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
    return s;
}

} // namespace

bool net_socket::connect(const char *host, const char *service, int32_t timeout_ms, net_error &error)
{
    close();
    WSADATA data{};
    if (const int started = WSAStartup(MAKEWORD(2, 2), &data); started != 0) {
        error = {net_error::kind::system, started};
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (const int resolved = getaddrinfo(host, service, &hints, &found); resolved != 0) {
        error = {net_error::kind::resolve, resolved};
        WSACleanup();
        return false;
    }
    const monotonic_time deadline = deadline_after_ms(static_cast<uint64_t>(timeout_ms));
    SOCKET connected = INVALID_SOCKET;
    for (const addrinfo *address = found; address != nullptr; address = address->ai_next) {
        connected = connect_one(*address, deadline, error);
        if (connected != INVALID_SOCKET || error.what == net_error::kind::timeout)
            break;
    }
    freeaddrinfo(found);
    if (connected == INVALID_SOCKET) {
        WSACleanup();
        return false;
    }
    native_ = static_cast<std::intptr_t>(connected);
    return true;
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
        while (wait_for(socket_of(native_), false, deadline) > 0) {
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
        const int ready = wait_for(socket_of(native_), true, deadline);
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
    if (error.what == net_error::kind::none)
        return;
    if (error.what == net_error::kind::closed) {
        std::snprintf(buffer, size, "the server closed the connection");
        return;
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
