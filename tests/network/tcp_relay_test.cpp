// The tests' slow network: a relay in front of a server of the test's own,
// delaying each chunk in each direction, dropping its connections and
// turning new ones away on demand.
#include "tests/network/loopback_socket.h"
#include "tests/support/tcp_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using relay_clock = std::chrono::steady_clock;

// Upper bounds only to keep a broken relay from hanging a test: the two
// shared cores may be busy, so they are generous.
constexpr int PATIENCE_MS = 3000;

struct relayed_pair {
    tcp_end client;
    tcp_end server;
};

relayed_pair connect_through(tcp_relay &relay, tcp_listener &target)
{
    relayed_pair pair;
    pair.client = tcp_end::connect_to(relay.port());
    pair.server = target.accept_one(PATIENCE_MS);
    return pair;
}

// When a chunk sent now is read at the other end.
relay_clock::duration travel(tcp_end &from, tcp_end &to, const std::string &chunk)
{
    const auto sent = relay_clock::now();
    from.send(chunk);
    const std::string got = to.read_bytes(chunk.size(), PATIENCE_MS);
    EXPECT_EQ(got, chunk);
    return relay_clock::now() - sent;
}

TEST(TcpRelay, DelaysEachChunkInEachDirectionByAtLeastItsSetting)
{
    tcp_listener target;
    tcp_relay relay(target.port(), 40ms);
    ASSERT_TRUE(relay.ready());
    relayed_pair pair = connect_through(relay, target);
    ASSERT_TRUE(pair.client.connected() && pair.server.connected());

    EXPECT_GE(travel(pair.client, pair.server, "up"), 40ms);
    EXPECT_GE(travel(pair.server, pair.client, "down"), 40ms);

    // A chunk sent while an earlier one is on its way keeps its own time:
    // it is not handed over with the earlier one, nor before it.
    const auto first_sent = relay_clock::now();
    pair.client.send("a");
    std::this_thread::sleep_for(25ms);
    const auto second_sent = relay_clock::now();
    pair.client.send("b");
    EXPECT_EQ(pair.server.read_bytes(1, PATIENCE_MS), "a");
    EXPECT_GE(relay_clock::now() - first_sent, 40ms);
    EXPECT_EQ(pair.server.read_bytes(1, PATIENCE_MS), "b");
    EXPECT_GE(relay_clock::now() - second_sent, 40ms);

    // Bulk in both directions at once arrives whole and in order.
    std::string bulk;
    for (int i = 0; i < 200000; ++i)
        bulk += static_cast<char>(i % 251);
    std::thread up([&] { pair.client.send(bulk); });
    pair.server.send(bulk);
    EXPECT_EQ(pair.server.read_bytes(bulk.size(), 10000), bulk);
    EXPECT_EQ(pair.client.read_bytes(bulk.size(), 10000), bulk);
    up.join();
}

TEST(TcpRelay, PassesACloseOnAfterWhatCameBeforeIt)
{
    tcp_listener target;
    tcp_relay relay(target.port(), 30ms);
    relayed_pair pair = connect_through(relay, target);
    ASSERT_TRUE(pair.client.connected() && pair.server.connected());

    const auto sent = relay_clock::now();
    pair.client.send("last words");
    shutdown(pair.client.fd(), SHUT_WR);
    std::string before;
    EXPECT_EQ(pair.server.await_end(PATIENCE_MS, &before), tcp_end::ending::closed);
    EXPECT_GE(relay_clock::now() - sent, 30ms);
    EXPECT_EQ(before, "last words");
    // The other direction still carries until the server closes too.
    pair.server.send("reply");
    pair.server.close_now();
    before.clear();
    EXPECT_EQ(pair.client.await_end(PATIENCE_MS, &before), tcp_end::ending::closed);
    EXPECT_EQ(before, "reply");
    for (int i = 0; i < 100 && relay.open_connections() != 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(relay.open_connections(), 0);
}

// A client that closes and connects again at once: as on a network, the
// server sees the close first and the new connection after it, not a
// second client while the first is still there.
TEST(TcpRelay, ANewConnectionComesAfterTheCloseOfAnEarlierOne)
{
    tcp_listener target;
    tcp_relay relay(target.port(), 40ms);
    relayed_pair first = connect_through(relay, target);
    ASSERT_TRUE(first.client.connected() && first.server.connected());

    first.client.close_now();
    const auto made = relay_clock::now();
    tcp_end again = tcp_end::connect_to(relay.port());
    ASSERT_TRUE(again.connected());
    tcp_end accepted = target.accept_one(PATIENCE_MS);
    ASSERT_TRUE(accepted.connected());
    EXPECT_GE(relay_clock::now() - made, 40ms) << "the connection did not travel the network";
    EXPECT_EQ(first.server.await_end(1), tcp_end::ending::closed) << "the new connection came before the close";
    travel(again, accepted, "new");
}

TEST(TcpRelay, CutDropsBothSidesAtOnceWithWhatWasOnItsWay)
{
    struct row {
        tcp_relay::cut_kind how;
        tcp_end::ending seen;
    };
    for (const row &r : {row{tcp_relay::cut_kind::close, tcp_end::ending::closed},
                         row{tcp_relay::cut_kind::reset, tcp_end::ending::reset}}) {
        SCOPED_TRACE(r.how == tcp_relay::cut_kind::close ? "close" : "reset");
        tcp_listener target;
        // Long enough that the chunk is still on its way at the cut.
        tcp_relay relay(target.port(), 2s);
        relayed_pair pair = connect_through(relay, target);
        ASSERT_TRUE(pair.client.connected() && pair.server.connected());
        pair.client.send("never arrives");
        pair.server.send("nor this");

        const auto cut_at = relay_clock::now();
        relay.cut(r.how);
        EXPECT_EQ(relay.open_connections(), 0);
        std::string client_got, server_got;
        EXPECT_EQ(pair.client.await_end(PATIENCE_MS, &client_got), r.seen);
        EXPECT_EQ(pair.server.await_end(PATIENCE_MS, &server_got), r.seen);
        EXPECT_LT(relay_clock::now() - cut_at, 2s) << "the ends saw the cut only when the data was due";
        EXPECT_EQ(client_got, "");
        EXPECT_EQ(server_got, "");
    }
}

TEST(TcpRelay, RefusesOrClosesNewConnectionsOnDemandAndKeepsTheOpenOne)
{
    tcp_listener target;
    tcp_relay relay(target.port(), 10ms);
    relayed_pair kept = connect_through(relay, target);
    ASSERT_TRUE(kept.client.connected() && kept.server.connected());
    const uint16_t port = relay.port();

    ASSERT_TRUE(relay.admit(tcp_relay::admission::refuse));
    EXPECT_FALSE(tcp_end::connect_to(port).connected()) << "nothing should listen";

    ASSERT_TRUE(relay.admit(tcp_relay::admission::close));
    const int accepted_before = relay.accepted();
    tcp_end turned_away = tcp_end::connect_to(port);
    ASSERT_TRUE(turned_away.connected());
    EXPECT_EQ(turned_away.await_end(PATIENCE_MS), tcp_end::ending::closed);
    EXPECT_EQ(relay.accepted(), accepted_before + 1);
    EXPECT_FALSE(target.accept_one(100).connected()) << "a turned-away client reached the target";

    ASSERT_TRUE(relay.admit(tcp_relay::admission::relay));
    EXPECT_EQ(relay.port(), port);
    relayed_pair again = connect_through(relay, target);
    ASSERT_TRUE(again.client.connected() && again.server.connected());
    travel(again.client, again.server, "new");
    travel(kept.server, kept.client, "still here");
}

TEST(TcpRelay, ClosesItsConnectionsWhenItGoes)
{
    tcp_listener target;
    relayed_pair pair;
    {
        tcp_relay relay(target.port(), 20ms);
        pair = connect_through(relay, target);
        ASSERT_TRUE(pair.client.connected() && pair.server.connected());
    }
    EXPECT_EQ(pair.client.await_end(PATIENCE_MS), tcp_end::ending::closed);
    EXPECT_EQ(pair.server.await_end(PATIENCE_MS), tcp_end::ending::closed);
}

} // namespace
