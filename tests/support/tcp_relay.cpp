#include "tests/support/tcp_relay.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using relay_clock = std::chrono::steady_clock;

// What was read at one time; empty for the sender's close.
struct chunk {
    relay_clock::time_point due;
    std::string bytes;
};

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Small chunks go out as they come: the delay is the relay's, not Nagle's.
void tune(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int connect_to(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    tune(fd);
    return fd;
}

void close_now(int fd, tcp_relay::cut_kind how)
{
    if (how == tcp_relay::cut_kind::reset) {
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else {
        // Bytes left unread would turn the close into a reset.
        std::array<char, 4096> unread{};
        while (recv(fd, unread.data(), unread.size(), MSG_DONTWAIT) > 0) {
        }
    }
    close(fd);
}

} // namespace

// One relayed connection: side 0 the client, side 1 the target; lane i
// carries what side i sends.
struct tcp_relay::link {
    struct lane {
        std::deque<chunk> chunks;
        bool reading = true;    // the sender has not closed yet
        bool delivered = false; // its close has been passed on
    };
    std::array<int, 2> fds{-1, -1};
    std::array<lane, 2> lanes;
    bool broken = false;
    // The target is reached when the client's connection would have come
    // through the network: a new connection must not overtake the close
    // of an earlier one, which is on its way as data is.
    relay_clock::time_point connect_due{};

    bool connecting() const { return !broken && fds[1] < 0; }

    bool finished() const { return broken || (lanes[0].delivered && lanes[1].delivered); }
    void close_sides(cut_kind how)
    {
        for (int &fd : fds) {
            if (fd >= 0)
                close_now(fd, how);
            fd = -1;
        }
    }
    // The lane's first chunk is due but the receiver has no room.
    static bool waits_for_room(const lane &l, relay_clock::time_point now)
    {
        return !l.chunks.empty() && l.chunks.front().due <= now;
    }
    // Writes what is due of lane `from`.
    void deliver(size_t from, relay_clock::time_point now)
    {
        lane &l = lanes[from];
        const int to = fds[1 - from];
        if (to < 0)
            return;
        while (!broken && !l.chunks.empty() && l.chunks.front().due <= now) {
            std::string &bytes = l.chunks.front().bytes;
            if (bytes.empty()) {
                shutdown(to, SHUT_WR);
                l.delivered = true;
                l.chunks.pop_front();
                continue;
            }
            const ssize_t n = send(to, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    return;
                broken = true; // the receiver is gone: so is the connection
                return;
            }
            bytes.erase(0, static_cast<size_t>(n));
            if (!bytes.empty())
                return;
            l.chunks.pop_front();
        }
    }
    // Reads what side `from` sent, due `delay` from now.
    void take(size_t from, std::chrono::milliseconds delay)
    {
        std::array<char, 65536> buffer{};
        const ssize_t n = recv(fds[from], buffer.data(), buffer.size(), 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        lane &l = lanes[from];
        const auto due = relay_clock::now() + delay;
        if (n > 0) {
            l.chunks.push_back({due, std::string(buffer.data(), static_cast<size_t>(n))});
            return;
        }
        // Closed or reset: either way, a close to pass on.
        l.reading = false;
        l.chunks.push_back({due, std::string()});
    }
};

tcp_relay::tcp_relay(uint16_t target_port, std::chrono::milliseconds delay) : target_port_(target_port), delay_(delay)
{
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0 || !listen_on_port())
        return;
    relay_ = std::thread([this] { run(); });
}

tcp_relay::~tcp_relay()
{
    ask(action::stop);
    if (relay_.joinable())
        relay_.join();
    if (listener_ >= 0)
        close(listener_);
    if (wake_ >= 0)
        close(wake_);
}

bool tcp_relay::listen_on_port()
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0)
        return false;
    // The port again after a refusal, though the old connections linger.
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(port_);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        close(listener_);
        listener_ = -1;
        return false;
    }
    // Set once: the test reads it from its own thread.
    if (port_ == 0)
        port_ = ntohs(address.sin_port);
    return true;
}

void tcp_relay::cut(cut_kind how)
{
    ask(how == cut_kind::reset ? action::cut_reset : action::cut_close);
}

bool tcp_relay::admit(admission how)
{
    const action what[] = {action::admit_relay, action::admit_refuse, action::admit_close};
    ask(what[static_cast<int>(how)]);
    std::lock_guard<std::mutex> hold(lock_);
    return listening_ok_;
}

// Hands the action to the thread and waits until it is done.
void tcp_relay::ask(action what)
{
    if (!relay_.joinable())
        return;
    std::unique_lock<std::mutex> hold(lock_);
    asked_.push_back(what);
    const uint64_t ticket = ++asked_count_;
    const uint64_t one = 1;
    // An eventfd's counter takes 2^64 - 2 requests before a write fails.
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
    done_.wait(hold, [&] { return done_count_ >= ticket; });
}

void tcp_relay::carry_out(action what, std::vector<link> &links)
{
    switch (what) {
    case action::cut_close:
    case action::cut_reset:
        for (link &l : links)
            l.close_sides(what == action::cut_reset ? cut_kind::reset : cut_kind::close);
        links.clear();
        break;
    case action::admit_refuse: {
        if (listener_ >= 0)
            close(listener_);
        listener_ = -1;
        admission_ = admission::refuse;
        std::lock_guard<std::mutex> hold(lock_);
        listening_ok_ = true;
        break;
    }
    case action::admit_relay:
    case action::admit_close:
        admission_ = what == action::admit_relay ? admission::relay : admission::close;
        if (listener_ < 0) {
            const bool ok = listen_on_port();
            std::lock_guard<std::mutex> hold(lock_);
            listening_ok_ = ok;
        }
        break;
    case action::stop:
        for (link &l : links)
            l.close_sides(cut_kind::close);
        links.clear();
        break;
    }
    open_ = static_cast<int>(links.size());
}

void tcp_relay::run()
{
    std::vector<link> links;
    std::vector<pollfd> watch;
    for (;;) {
        const auto now = relay_clock::now();
        for (link &l : links) {
            if (l.connecting() && l.connect_due <= now) {
                l.fds[1] = connect_to(target_port_);
                l.broken = l.fds[1] < 0; // nobody to pass it on to
            }
            for (size_t side = 0; side < 2; ++side)
                l.deliver(side, now);
        }
        for (auto l = links.begin(); l != links.end();) {
            if (l->finished()) {
                l->close_sides(cut_kind::close);
                l = links.erase(l);
            } else {
                ++l;
            }
        }
        open_ = static_cast<int>(links.size());

        // Sleep until a side sends, a receiver has room again, the next
        // chunk falls due or the test asks for something.
        watch.assign({{wake_, POLLIN, 0}, {listener_, POLLIN, 0}});
        int wait_ms = -1;
        const auto wait_until = [&](relay_clock::time_point due) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
            if (wait_ms < 0 || left < wait_ms)
                wait_ms = static_cast<int>(left);
        };
        for (const link &l : links) {
            if (l.connecting())
                wait_until(l.connect_due);
            for (size_t side = 0; side < 2; ++side) {
                short events = 0;
                if (l.lanes[side].reading)
                    events |= POLLIN;
                if (link::waits_for_room(l.lanes[1 - side], now))
                    events |= POLLOUT;
                // A side with nothing to watch stays out: a reset socket
                // would otherwise wake the poll at once, over and over.
                watch.push_back({events != 0 ? l.fds[side] : -1, events, 0});
                const auto &chunks = l.lanes[side].chunks;
                if (!chunks.empty() && chunks.front().due > now)
                    wait_until(chunks.front().due);
            }
        }
        // An interrupted poll leaves every revents 0: the loop comes round.
        poll(watch.data(), watch.size(), wait_ms);

        if ((watch[0].revents & POLLIN) != 0) {
            uint64_t count = 0;
            // The count matters not: the requests below say what to do.
            [[maybe_unused]] const ssize_t taken = read(wake_, &count, sizeof count);
            std::vector<action> todo;
            {
                std::lock_guard<std::mutex> hold(lock_);
                todo.swap(asked_);
            }
            bool stopping = false;
            for (action what : todo) {
                carry_out(what, links);
                stopping = stopping || what == action::stop;
            }
            {
                std::lock_guard<std::mutex> hold(lock_);
                done_count_ += todo.size();
            }
            done_.notify_all();
            if (stopping)
                return;
            continue; // the links may be gone: the watch list is stale
        }
        size_t slot = 2;
        for (link &l : links) {
            for (size_t side = 0; side < 2; ++side, ++slot) {
                if ((watch[slot].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && l.lanes[side].reading)
                    l.take(side, delay_);
            }
        }
        // New connections last: the watch list holds the ones before.
        if (listener_ >= 0 && (watch[1].revents & POLLIN) != 0) {
            for (;;) {
                const int client = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (client < 0)
                    break;
                ++accepted_;
                if (admission_ != admission::relay) {
                    close(client); // turned away
                    continue;
                }
                tune(client);
                link l;
                l.fds = {client, -1};
                l.connect_due = relay_clock::now() + delay_;
                links.push_back(std::move(l));
            }
        }
        open_ = static_cast<int>(links.size());
    }
}
