// The network port's socket below the port: a name's addresses tried in
// staggered turns within the connection's one bound (a silent first
// address never keeps a good second one from its turn), and a name
// lookup left at that bound, its thread touching nothing of the caller's
// when it ends later.
#include "serial/net_socket.h"
#include "tests/network/loopback_socket.h"
#include "tests/support/silent_listener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using run_clock = std::chrono::steady_clock;

// 127.0.0.1 at the port, as the resolver would give it.
net_address loopback_address(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    net_address held;
    std::memcpy(held.bytes.data(), &address, sizeof address);
    held.size = sizeof address;
    held.family = AF_INET;
    return held;
}

// A port on 127.0.0.1 where nothing listens.
uint16_t refusing_port()
{
    tcp_listener gone;
    return gone.port(); // closed as it goes
}

TEST(NetSocket, EveryAddressOfANameIsTriedInStaggeredTurnsWithinOneBound)
{
    silent_listener silent;
    silent_listener also_silent;
    tcp_listener live;
    ASSERT_TRUE(silent.ready() && also_silent.ready());
    const uint16_t refused = refusing_port();
    struct row {
        const char *what;
        std::vector<uint16_t> ports; // the name's addresses, in the resolver's order
        bool connects;
        net_error::kind failure;
        run_clock::duration within; // generous: the staggering is 250 ms an address
    };
    const row rows[] = {
        {"silent, then live", {silent.port(), live.port()}, true, net_error::kind::none, 3s},
        {"silent, silent, then live",
         {silent.port(), also_silent.port(), live.port()},
         true,
         net_error::kind::none,
         3s},
        {"refused, then live", {refused, live.port()}, true, net_error::kind::none, 3s},
        {"refused, then silent: the last failure is the time-out",
         {refused, silent.port()},
         false,
         net_error::kind::timeout,
         4s},
        {"both refused", {refused, refused}, false, net_error::kind::system, 3s},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        net_addresses name;
        for (uint16_t port : r.ports)
            name.list[name.count++] = loopback_address(port);
        net_socket socket;
        net_error error{};
        const auto start = run_clock::now();
        const bool connected = socket.connect(name, run_clock::now() + 2s, error);
        EXPECT_LT(run_clock::now() - start, r.within);
        EXPECT_EQ(connected, r.connects);
        EXPECT_EQ(socket.is_open(), r.connects);
        EXPECT_EQ(error.what, r.failure);
        if (r.failure == net_error::kind::system) {
            EXPECT_EQ(error.code, ECONNREFUSED);
        }
        if (r.connects) {
            // The connection is the live listener's, and works.
            tcp_end accepted = live.accept_one(2000);
            ASSERT_TRUE(accepted.connected());
            const uint8_t byte = 'v';
            ASSERT_TRUE(socket.send(&byte, 1, 1000, error));
            EXPECT_EQ(accepted.read_bytes(1, 2000), "v");
        }
    }
}

// A resolver that does not return until the test lets it: a name server
// that never answers. It writes what it found, as a resolver does, when
// it is let go.
struct stalled_resolver {
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline bool let_go = false;
    static inline bool returned = false;

    static net_error resolve(const char *, const char *, bool numeric_only, net_addresses &found)
    {
        if (numeric_only)
            return {net_error::kind::resolve, EAI_NONAME};
        // Let go by the test, or after a while: a lookup that waited for it
        // fails the test instead of hanging it.
        std::unique_lock<std::mutex> held(lock);
        changed.wait_for(held, 10s, [] { return let_go; });
        found.list[0] = loopback_address(2000);
        found.count = 1;
        returned = true;
        changed.notify_all();
        return {};
    }
};

TEST(NetSocket, ALookupThatDoesNotEndIsLeftAtTheBound)
{
    stalled_resolver::let_go = false;
    stalled_resolver::returned = false;
    // Filled where the resolver would write, were it handed the caller's.
    net_addresses found;
    found.count = 7;
    net_error error{};
    const auto start = run_clock::now();
    EXPECT_FALSE(net_lookup("site.example", "2000", run_clock::now() + 500ms, found, error, stalled_resolver::resolve));
    EXPECT_LT(run_clock::now() - start, 2s);
    EXPECT_EQ(error.what, net_error::kind::lookup_timeout);

    // The lookup ends later: what it writes is its own.
    found.count = 7;
    {
        std::unique_lock<std::mutex> held(stalled_resolver::lock);
        stalled_resolver::let_go = true;
        stalled_resolver::changed.notify_all();
        ASSERT_TRUE(stalled_resolver::changed.wait_for(held, 10s, [] { return stalled_resolver::returned; }));
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(found.count, 7u);
}

TEST(NetSocket, ALiteralAddressNeedsNoLookup)
{
    // Found by the system's resolver without asking anybody, at once.
    for (const char *host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        net_addresses found;
        net_error error{};
        EXPECT_TRUE(net_lookup(host, "2000", run_clock::now(), found, error));
        EXPECT_EQ(found.count, 1u);
    }
}

} // namespace
