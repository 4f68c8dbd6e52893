/*
 * Runs a loopback TCP server on a thread of its own and serves every accepted connection by one
 * hostile_script. The constructor binds a port the kernel picks, then starts run(), a single poll
 * loop over a wake pipe, the listener and every client. For each client, welcome() acts at the
 * accept, hear() takes what arrives and queues replies, and speak() drains the queue or refills it
 * from a flood. Client state lives only on that thread, and the test thread reads only port_ and
 * the atomic accepted_.
 */
#include "tests/support/hostile_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr char IAC = '\xff';
const std::string REQUEST_START = {IAC, '\xfa', '\x2c'}; // IAC SB COM-PORT-OPTION
const std::string REQUEST_END = {IAC, '\xf0'};           // IAC SE

std::string repeated(const std::string &piece, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// What a flood queues whenever nothing else is: whole lines, whole
// notifications (line state 0x00), so that a reply queued behind it keeps
// its frame; enough to keep the socket's buffers full.
const std::string RAW_FLOOD = repeated("y\n", 32 * 1024);
// Each piece is seven bytes: the three of REQUEST_START, a code byte, a zero value byte and the
// two of REQUEST_END. The flood is therefore 9362 times seven, or 65534 bytes, of whole
// notifications.
const std::string NOTIFY_FLOOD = repeated(REQUEST_START + std::string{'\x6a', '\0'} + REQUEST_END, 9362);

} // namespace

struct hostile_server::client {
    int fd = -1;
    std::string in;        // received, not yet taken apart
    std::string out;       // queued, not yet sent
    bool reading = true;   // until the client's end of the stream
    bool flooding = false; // sends without pause, after the client's end too
    bool speed_answered = false;
    bool gone = false;
};

hostile_server::hostile_server(hostile_script script) : script_(script)
{
    // Every early return leaves server_ without a thread, so ready() reports false; the destructor
    // closes whatever was opened.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || pipe2(wake_, O_CLOEXEC) != 0)
        return;
    // Port zero in the zeroed address lets the kernel choose a free port, and getsockname reads
    // that port back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return;
    port_ = ntohs(address.sin_port);
    server_ = std::thread([this] { run(); });
}

hostile_server::~hostile_server()
{
    // One byte on the wake pipe makes its read end readable, so run() leaves its loop and closes
    // its clients before the join returns; descriptors are closed only after that.
    if (server_.joinable()) {
        const char stop = 's';
        (void)!write(wake_[1], &stop, 1);
        server_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0)
            close(fd);
}

void hostile_server::welcome(client &c) const
{
    switch (script_) {
    case hostile_script::raw_flood: c.flooding = true; break;
    case hostile_script::notify_flood:
    case hostile_script::notify_flood_answering:
        // WILL and DO TRANSMIT-BINARY, DO COM-PORT-OPTION.
        c.out = {IAC, '\xfb', '\x00', IAC, '\xfd', '\x00', IAC, '\xfd', '\x2c'};
        break;
    case hostile_script::refuse_binary:
        // WONT and DONT TRANSMIT-BINARY, DO COM-PORT-OPTION.
        c.out = {IAC, '\xfc', '\x00', IAC, '\xfe', '\x00', IAC, '\xfd', '\x2c'};
        break;
    // A linger of zero seconds makes close() send a reset instead of an orderly end, and gone
    // makes run() close the socket in the same pass that accepted it.
    case hostile_script::reset_at_once: {
        const linger at_once{1, 0};
        setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
        c.gone = true;
        break;
    }
    case hostile_script::answer_and_close: break;
    }
}

void hostile_server::hear(client &c) const
{
    char chunk[4096];
    const ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        // A flood goes on after the client's end of the stream, until
        // the connection is gone.
        c.reading = false;
        // An error always ends the connection. The client's orderly end ends it only when no flood
        // is running; otherwise reading stops while speak() keeps sending.
        c.gone = n < 0 || !c.flooding;
        return;
    }
    if (script_ == hostile_script::answer_and_close) {
        const std::string answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        (void)!send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        c.gone = true;
        return;
    }
    if (script_ != hostile_script::notify_flood && script_ != hostile_script::notify_flood_answering)
        return;
    // Each whole request of the COM port option, answered as the script says.
    c.in.append(chunk, static_cast<size_t>(n));
    // Each pass takes the first request start and erases everything up to the end of that request,
    // so the next find starts on fresh bytes. A start whose end has not arrived stays for a later
    // recv.
    for (size_t at = c.in.find(REQUEST_START); at != std::string::npos; at = c.in.find(REQUEST_START)) {
        const size_t end = c.in.find(REQUEST_END, at + REQUEST_START.size());
        // A request needs its code byte at at + 3 before the end; a start followed directly by
        // REQUEST_END stops the loop.
        if (end == std::string::npos || end < at + 4)
            break;
        const char code = c.in[at + 3];
        std::string value = c.in.substr(at + 4, end - at - 4);
        c.in.erase(0, end + REQUEST_END.size());
        const bool first_speed = code == 1 && !c.speed_answered;
        if (!first_speed && script_ != hostile_script::notify_flood_answering)
            continue;
        // The four value bytes are high first, so 0x4b * 256 gives 19200.
        if (code == 1 && value == std::string(4, '\0'))
            value = std::string{'\0', '\0', '\x4b', '\0'}; // 19200
        // The reply carries code + 100, which is the server's form of the option's codes in RFC
        // 2217, and echoes the value; for example, code 4 with value 1 gets code 104 with value 1.
        c.out += REQUEST_START + static_cast<char>(code + 100) + value + REQUEST_END;
        c.speed_answered = c.speed_answered || code == 1;
        // notify_flood floods after answering code 1, and notify_flood_answering after code 4. The
        // reply is queued first, so it goes out ahead of the flood.
        const char flood_after = script_ == hostile_script::notify_flood ? 1 : 4;
        c.flooding = c.flooding || code == flood_after;
    }
}

void hostile_server::speak(client &c) const
{
    // As much as the socket takes: its buffers stay full.
    for (;;) {
        // The queue is refilled only once it is empty, so a reply hear() adds lands after whole
        // flood pieces and is never split by them.
        if (c.out.empty() && c.flooding)
            c.out = script_ == hostile_script::raw_flood ? RAW_FLOOD : NOTIFY_FLOOD;
        if (c.out.empty())
            return;
        const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            c.gone = true;
        return;
    }
}

void hostile_server::run()
{
    // From index 2 onward, the order of watch matches this vector, which is why new clients are
    // appended only after the per-client pass.
    std::vector<client> clients;
    for (;;) {
        std::vector<pollfd> watch = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const client &c : clients) {
            const bool speaking = c.flooding || !c.out.empty();
            watch.push_back({c.fd, static_cast<short>((c.reading ? POLLIN : 0) | (speaking ? POLLOUT : 0)), 0});
        }
        if (poll(watch.data(), watch.size(), -1) < 0 && errno != EINTR)
            break;
        if (watch[0].revents != 0)
            break;
        for (size_t i = 0; i < clients.size(); ++i) {
            client &c = clients[i];
            const short events = watch[i + 2].revents;
            if (c.reading && (events & (POLLIN | POLLHUP | POLLERR)) != 0)
                hear(c);
            if (!c.gone && (events & (POLLOUT | POLLERR)) != 0)
                speak(c);
            if (!c.reading && !c.flooding && c.out.empty())
                c.gone = true;
        }
        if (watch[1].revents != 0) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                ++accepted_;
                client c;
                c.fd = fd;
                welcome(c);
                clients.push_back(c);
            }
        }
        for (client &c : clients)
            if (c.gone)
                close(c.fd);
        std::erase_if(clients, [](const client &c) { return c.gone; });
    }
    for (const client &c : clients)
        close(c.fd);
}
