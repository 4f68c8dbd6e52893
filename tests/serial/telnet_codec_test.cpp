// The Telnet framing of a network serial port: the requests on the wire,
// and a server's stream taken apart however its pieces are cut.
#include "serial/telnet_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// IAC SB 44, the given bytes as they travel (doubled by the caller), IAC SE.
bytes answer(std::initializer_list<uint8_t> inner)
{
    // Starts with IAC SB 44 and ends with IAC SE. The caller must already have doubled any 0xFF
    // inside, as the speed rows show with 0xff, 0xff.
    bytes b = {0xff, 0xfa, 0x2c};
    b.insert(b.end(), inner);
    b.insert(b.end(), {0xff, 0xf0});
    return b;
}

bytes join(std::initializer_list<bytes> parts)
{
    bytes all;
    for (const bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Feeds in in pieces of `piece` bytes with room to spare: each piece must
// be taken whole. Returns the data.
bytes feed(telnet_decoder &decoder, const bytes &in, size_t piece)
{
    // Each piece gets a fresh 256-byte out buffer, more than any piece here can yield, so the
    // decoder must consume every piece in full. Partial commands left between pieces are carried
    // by the decoder, not by this helper.
    bytes data;
    for (size_t at = 0; at < in.size(); at += piece) {
        const size_t count = std::min(piece, in.size() - at);
        std::array<uint8_t, 256> out{};
        size_t used = 0;
        const size_t got = decoder.decode(in.data() + at, count, out.data(), out.size(), &used);
        EXPECT_EQ(used, count) << "at " << at;
        data.insert(data.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(got));
    }
    return data;
}

// Drains every pending reply that fits in 256 bytes. A second call right after returns empty,
// which the tests use to show that replies are not repeated.
bytes replies(telnet_decoder &decoder)
{
    std::array<uint8_t, 256> out{};
    const size_t count = decoder.take_reply(out.data(), out.size());
    return bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(count));
}

// Formats every state field in a fixed order, followed by each answers counter, so that a single
// string comparison checks the whole state. snprintf cuts the fixed part at 255 characters.
std::string describe(const com_port_state &s)
{
    std::array<char, 256> text{};
    std::snprintf(text.data(), text.size(),
                  "com_port %d refused %d in %d out %d speed %u datasize %u parity %u stopsize %u control %u "
                  "purge %u linestate %u modemstate %u notifications %u answers",
                  s.com_port, s.com_port_refused, s.binary_in, s.binary_out, s.speed, s.datasize, s.parity, s.stopsize,
                  s.control, s.purge, s.linestate, s.modemstate, s.notifications);
    std::string all = text.data();
    for (uint32_t count : s.answers)
        all += " " + std::to_string(count);
    return all;
}

// The 0u start makes the sum unsigned. It is the total number of server answers counted across all
// codes.
uint32_t answers_in_all(const com_port_state &s)
{
    return std::accumulate(s.answers.begin(), s.answers.end(), 0u);
}

// Groups the four negotiation booleans so a row can state them all at once. Default initialisation
// to false means an empty {} in a row expects all of them off.
struct flags {
    bool com_port = false;
    bool com_port_refused = false;
    bool binary_in = false;
    bool binary_out = false;
    bool operator==(const flags &) const = default;
};

flags flags_of(const com_port_state &s)
{
    return {s.com_port, s.com_port_refused, s.binary_in, s.binary_out};
}

// gtest finds this by argument-dependent lookup and uses it to print flags on failure. Nothing in
// the file calls it directly.
[[maybe_unused]] void PrintTo(const flags &f, std::ostream *os)
{
    *os << "com_port " << f.com_port << " refused " << f.com_port_refused << " in " << f.binary_in << " out "
        << f.binary_out;
}

} // namespace

TEST(TelnetCodec, Ser2netOpeningWholeAndByteByByte)
{
    // What ser2net sends the moment the connection is up.
    const bytes opening = {0xff, 0xfb, 0x03, 0xff, 0xfd, 0x03, 0xff, 0xfb, 0x01, 0xff, 0xfe,
                           0x01, 0xff, 0xfd, 0x00, 0xff, 0xfb, 0x00, 0xff, 0xfd, 0x2c};
    for (size_t piece : {opening.size(), size_t{1}}) {
        SCOPED_TRACE(piece);
        telnet_decoder decoder;
        EXPECT_EQ(feed(decoder, opening, piece), bytes{});
        // The server's DO 0 and WILL 0 set binary in and out, and its DO 44 sets com_port.
        EXPECT_EQ(flags_of(decoder.state()), (flags{true, false, true, true}));
        // DONT 3, WONT 3, DONT 1; its DONT 1 is not answered.
        EXPECT_EQ(replies(decoder), (bytes{0xff, 0xfe, 0x03, 0xff, 0xfc, 0x03, 0xff, 0xfe, 0x01}));
        EXPECT_EQ(replies(decoder), bytes{});
        // Said again, nothing is answered again.
        EXPECT_EQ(feed(decoder, opening, piece), bytes{});
        EXPECT_EQ(replies(decoder), bytes{});
        EXPECT_EQ(flags_of(decoder.state()), (flags{true, false, true, true}));
    }
}

TEST(TelnetCodec, NegotiationIsAnsweredOnlyWhereOwedAndOnce)
{
    struct row {
        const char *name;
        bytes in;
        flags after;
        bytes owed;
    };
    // In the row "offer and request refused once each direction", WILL 3 gets DONT 3, and the WILL
    // 3 that follows WONT 3 gets nothing more. DO 3, sent twice, gets a single WONT 3. A server
    // WILL 44 is refused but never sets com_port; only DO 44 does that.
    const row rows[] = {
        {"binary both ways", {0xff, 0xfb, 0x00, 0xff, 0xfd, 0x00}, {false, false, true, true}, {}},
        {"binary on, then off both ways",
         {0xff, 0xfd, 0x00, 0xff, 0xfb, 0x00, 0xff, 0xfe, 0x00, 0xff, 0xfc, 0x00},
         {},
         {}},
        {"the port option refused", {0xff, 0xfe, 0x2c}, {false, true, false, false}, {}},
        {"the port option taken, then refused", {0xff, 0xfd, 0x2c, 0xff, 0xfe, 0x2c}, {false, true, false, false}, {}},
        {"the server's own port option refused once", {0xff, 0xfb, 0x2c, 0xff, 0xfb, 0x2c}, {}, {0xff, 0xfe, 0x2c}},
        {"offer and request refused once each direction",
         {0xff, 0xfb, 0x03, 0xff, 0xfc, 0x03, 0xff, 0xfb, 0x03, 0xff, 0xfd, 0x03, 0xff, 0xfd, 0x03},
         {},
         {0xff, 0xfe, 0x03, 0xff, 0xfc, 0x03}},
        {"WONT and DONT never answered", {0xff, 0xfc, 0x01, 0xff, 0xfe, 0x01, 0xff, 0xfc, 0x2c}, {}, {}},
        {"option 255", {0xff, 0xfb, 0xff, 0xff, 0xfd, 0xff}, {}, {0xff, 0xfe, 0xff, 0xff, 0xfc, 0xff}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        telnet_decoder decoder;
        EXPECT_EQ(feed(decoder, r.in, r.in.size()), bytes{});
        EXPECT_EQ(flags_of(decoder.state()), r.after);
        EXPECT_EQ(replies(decoder), r.owed);
    }
}

TEST(TelnetCodec, RefusalsBeyondTheirRoomAreDroppedAndTakenAsWholeReplies)
{
    // Thirty offers, WILL 1 to WILL 30, each owe a three-byte DONT.
    bytes offers;
    for (uint8_t option = 1; option <= 30; ++option)
        offers.insert(offers.end(), {0xff, 0xfb, option});
    telnet_decoder decoder;
    feed(decoder, offers, offers.size());

    // Room for one reply and a byte: one reply.
    std::array<uint8_t, 5> small{};
    // Replies are handed out whole. Room for four bytes gives one three-byte reply and leaves
    // small[3] untouched. With room 2 nothing is given and nothing is lost, so the next call
    // starts at option 2.
    ASSERT_EQ(decoder.take_reply(small.data(), 4), 3u);
    EXPECT_EQ(bytes(small.begin(), small.begin() + 3), (bytes{0xff, 0xfe, 0x01}));
    EXPECT_EQ(small[3], 0);
    EXPECT_EQ(decoder.take_reply(small.data(), 2), 0u);

    // The room held 21 replies; the last nine offers were not refused.
    bytes rest;
    for (uint8_t option = 2; option <= 21; ++option)
        rest.insert(rest.end(), {0xff, 0xfe, option});
    EXPECT_EQ(replies(decoder), rest);
    EXPECT_EQ(replies(decoder), bytes{});

    // Offered again, only those are refused now.
    feed(decoder, offers, offers.size());
    bytes late;
    for (uint8_t option = 22; option <= 30; ++option)
        late.insert(late.end(), {0xff, 0xfe, option});
    EXPECT_EQ(replies(decoder), late);
}

TEST(TelnetCodec, RequestsOnTheWireAndTheServersAnswersToThem)
{
    telnet_request request{};
    // The client's opening asks for binary both ways and offers option 44: WILL 0, DO 0, WILL 44.
    size_t size = telnet_offers(request);
    EXPECT_EQ(bytes(request.begin(), request.begin() + static_cast<ptrdiff_t>(size)),
              (bytes{0xff, 0xfb, 0x00, 0xff, 0xfd, 0x00, 0xff, 0xfb, 0x2c}));

    const auto speed = [](uint32_t value) {
        telnet_request r{};
        return bytes(r.begin(), r.begin() + static_cast<ptrdiff_t>(com_port_speed_request(value, r)));
    };
    const auto setting = [](com_port_code code, uint8_t value) {
        telnet_request r{};
        return bytes(r.begin(), r.begin() + static_cast<ptrdiff_t>(com_port_request(code, value, r)));
    };
    struct row {
        const char *name;
        bytes sent;
        bytes wire;
        size_t code;
        uint32_t (*value)(const com_port_state &);
        uint32_t expected;
    };
    // The speed travels as four big-endian bytes, so 115200 (0x0001c200) goes as 00 01 c2 00, and
    // each 0xFF byte is doubled on the wire. The code column is the client code that the answer is
    // counted under.
    const row rows[] = {
        {"speed 115200", speed(115200), answer({0x01, 0x00, 0x01, 0xc2, 0x00}), 1,
         [](const com_port_state &s) { return s.speed; }, 115200},
        {"a speed with a 0xFF byte", speed(0x0001c2ff), answer({0x01, 0x00, 0x01, 0xc2, 0xff, 0xff}), 1,
         [](const com_port_state &s) { return s.speed; }, 0x0001c2ff},
        {"every speed byte 0xFF", speed(0xffffffff), answer({0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), 1,
         [](const com_port_state &s) { return s.speed; }, 0xffffffff},
        {"datasize 8", setting(com_port_code::set_datasize, COM_PORT_DATASIZE_8), answer({0x02, 0x08}), 2,
         [](const com_port_state &s) -> uint32_t { return s.datasize; }, 8},
        {"parity none", setting(com_port_code::set_parity, COM_PORT_PARITY_NONE), answer({0x03, 0x01}), 3,
         [](const com_port_state &s) -> uint32_t { return s.parity; }, 1},
        {"control 0xFF", setting(com_port_code::set_control, 0xff), answer({0x05, 0xff, 0xff}), 5,
         [](const com_port_state &s) -> uint32_t { return s.control; }, 0xff},
        {"purge", setting(com_port_code::purge_data, COM_PORT_PURGE_RECEIVE), answer({0x0c, 0x01}), 12,
         [](const com_port_state &s) -> uint32_t { return s.purge; }, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.sent, r.wire);
        ASSERT_GE(r.sent.size(), 4u);
        // The server's answer: the same frame under the code plus 100.
        bytes back = r.sent;
        // Byte 3 is the code after IAC SB 44. Adding the offset turns the client's code 1 into the
        // server's 101 (0x65). The decoder then counts the answer under the client code and
        // applies the value.
        back[3] = static_cast<uint8_t>(back[3] + telnet::SERVER_CODE_OFFSET);
        telnet_decoder decoder;
        EXPECT_EQ(feed(decoder, back, back.size()), bytes{});
        EXPECT_EQ(r.value(decoder.state()), r.expected);
        EXPECT_EQ(decoder.state().answers[r.code], 1u);
        EXPECT_EQ(answers_in_all(decoder.state()), 1u);
    }
}

TEST(TelnetCodec, EscapeDoublesAndNeverSplitsAPair)
{
    struct row {
        bytes data;
        size_t room;
        bytes out;
        size_t taken;
    };
    // With room 3, "a ff b" fits 'a' and the doubled pair, so two bytes are taken. With room 2 the
    // pair does not fit and only 'a' is written. With "ff ff" and room 3, the second pair would
    // need four bytes in all, so one byte is taken.
    const row rows[] = {
        {{0x61, 0xff, 0x62}, 8, {0x61, 0xff, 0xff, 0x62}, 3},
        {{0x61, 0xff, 0x62}, 3, {0x61, 0xff, 0xff}, 2},
        {{0x61, 0xff, 0x62}, 2, {0x61}, 1},
        {{0xff, 0xff}, 3, {0xff, 0xff}, 1},
        {{0x0d, 0x00}, 2, {0x0d, 0x00}, 2},
        {{0x61}, 0, {}, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.data) + " room " + std::to_string(r.room));
        std::array<uint8_t, 16> out{};
        // The 0xee fill and the 99 sentinel show that nothing is written past the returned length
        // and that taken is always set.
        out.fill(0xee);
        size_t taken = 99;
        const size_t written = telnet_escape(r.data.data(), r.data.size(), out.data(), r.room, &taken);
        EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(written)), r.out);
        EXPECT_EQ(taken, r.taken);
        EXPECT_TRUE(
            std::all_of(out.begin() + static_cast<ptrdiff_t>(written), out.end(), [](uint8_t b) { return b == 0xee; }));
    }
}

TEST(TelnetCodec, DataAmongCommands)
{
    // Doubled 0xFF, NOP, go-ahead, an SE with no subnegotiation, an IAC
    // before a byte that is no command, CR NUL kept as sent.
    const bytes in = {0x41, 0xff, 0xff, 0xff, 0xfb, 0x03, 0x42, 0xff, 0xf1, 0x43, 0xff, 0xff,
                      0xff, 0xf9, 0x44, 0xff, 0xf0, 0x0d, 0x00, 0x45, 0xff, 0x05, 0x46};
    for (size_t piece : {in.size(), size_t{1}}) {
        SCOPED_TRACE(piece);
        telnet_decoder decoder;
        EXPECT_EQ(feed(decoder, in, piece), (bytes{0x41, 0xff, 0x42, 0x43, 0xff, 0x44, 0x0d, 0x00, 0x45, 0x46}));
        EXPECT_EQ(replies(decoder), (bytes{0xff, 0xfe, 0x03}));
    }
}

TEST(TelnetCodec, EveryCutOfTheStreamDecodesAlike)
{
    // Server codes 0x65 to 0x70 feed one state field each. Data bytes, a NOP and a WILL sit
    // between them, and the DO 44 is placed after the last answer.
    const bytes in = join({
        {0x61, 0xff, 0xff},
        answer({0x65, 0x00, 0x01, 0xc2, 0x00}),
        {0x62},
        answer({0x66, 0x08}),
        answer({0x67, 0x01}),
        {0xff, 0xfb, 0x03},
        answer({0x68, 0x01}),
        answer({0x69, 0x0c}),
        {0xff, 0xf1},
        answer({0x6a, 0x60}),
        {0x0d, 0x00},
        answer({0x6b, 0xff, 0xff}),
        answer({0x6e, 0x00}),
        answer({0x6f, 0xff, 0xff}),
        answer({0x70, 0x01}),
        {0xff, 0xfd, 0x2c, 0x63, 0xff, 0xff},
    });
    const bytes data = {0x61, 0xff, 0x62, 0x0d, 0x00, 0x63, 0xff};
    // The answers counters run from index 0 to 12. Codes 0x65 to 0x6b land at 1 to 7, and 0x6e to
    // 0x70 land at 10 to 12. The line-state and modem-state answers each count as a notification,
    // which makes two. The doubled 0xFF gives modemstate 255.
    const std::string state = "com_port 1 refused 0 in 0 out 0 speed 115200 datasize 8 parity 1 stopsize 1 control 12 "
                              "purge 1 linestate 96 modemstate 255 notifications 2 answers 0 1 1 1 1 1 1 1 0 0 1 1 1";
    // Cuts run from 0 to in.size() inclusive, so an empty first or second feed is covered too. A
    // cut may fall inside any escape or subnegotiation.
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        telnet_decoder decoder;
        bytes got = feed(decoder, bytes(in.begin(), in.begin() + static_cast<ptrdiff_t>(cut)), in.size());
        const bytes second = feed(decoder, bytes(in.begin() + static_cast<ptrdiff_t>(cut), in.end()), in.size());
        got.insert(got.end(), second.begin(), second.end());
        EXPECT_EQ(got, data);
        EXPECT_EQ(describe(decoder.state()), state);
        EXPECT_EQ(replies(decoder), (bytes{0xff, 0xfe, 0x03}));
    }
}

TEST(TelnetCodec, FullOutStopsTheDataAndTheRestFollows)
{
    const bytes in = join({{0x61, 0x62, 0xff, 0xff, 0x63, 0xff, 0xfb, 0x03}, answer({0x66, 0x08}), {0x64, 0xff, 0xff}});
    for (size_t room : {1, 2, 3}) {
        SCOPED_TRACE("room " + std::to_string(room));
        telnet_decoder decoder;
        bytes data;
        size_t at = 0;
        // The call cap only stops the loop from running forever if the decoder stalls. The check
        // after the loop then fails.
        for (int call = 0; at < in.size() && call < 100; ++call) {
            std::array<uint8_t, 8> out{};
            size_t used = 0;
            const size_t got = decoder.decode(in.data() + at, in.size() - at, out.data(), room, &used);
            // Short of the end only with out full.
            if (used < in.size() - at) {
                EXPECT_EQ(got, room) << "at " << at;
            }
            data.insert(data.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(got));
            at += used;
        }
        EXPECT_EQ(at, in.size());
        EXPECT_EQ(data, (bytes{0x61, 0x62, 0xff, 0x63, 0x64, 0xff}));
        EXPECT_EQ(replies(decoder), (bytes{0xff, 0xfe, 0x03}));
        // Index 2 counts the datasize answer, 0x66, which arrives between data bytes that may have
        // to wait for room.
        EXPECT_EQ(decoder.state().answers[2], 1u);
    }

    // No room at all: the commands before the data are still taken.
    telnet_decoder decoder;
    const bytes commands_first = {0xff, 0xfb, 0x03, 0x78, 0xff, 0xfd, 0x03};
    size_t used = 99;
    // With no room, the decoder takes WILL 3 (three bytes) and stops at data byte 0x78. The DO 3
    // after it is never reached, so only DONT 3 is owed.
    EXPECT_EQ(decoder.decode(commands_first.data(), commands_first.size(), nullptr, 0, &used), 0u);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(replies(decoder), (bytes{0xff, 0xfe, 0x03}));
}

TEST(TelnetCodec, BrokenSubnegotiationsAreDroppedAndTheStreamResyncs)
{
    struct row {
        const char *name;
        bytes in;
        uint32_t answers;
        bytes owed;
    };
    // The speed subnegotiation carries 20 spare bytes. The second one uses another option and 40
    // wire bytes of doubled 0xFF.
    bytes oversized = {0xff, 0xfa, 0x2c, 0x65, 0x00, 0x01, 0xc2, 0x00};
    oversized.insert(oversized.end(), 20, 0x41);
    oversized.insert(oversized.end(), {0xff, 0xf0});
    bytes oversized_doubled = {0xff, 0xfa, 0x18};
    for (int i = 0; i < 20; ++i)
        oversized_doubled.insert(oversized_doubled.end(), {0xff, 0xff});
    oversized_doubled.insert(oversized_doubled.end(), {0xff, 0xf0});
    // Each row is followed by 0x78, a whole datasize answer and 0x79. The data must come out as
    // exactly 78 79, speed must stay 0 and datasize must reach 8. This shows that the broken part
    // is dropped and that decoding picks up again. An answer count of 2 means the IAC SB inside
    // the cut speed started a frame of its own that was counted.
    const row rows[] = {
        {"longer than its room", oversized, 1, {}},
        {"longer than its room in doubled 0xFF", oversized_doubled, 1, {}},
        {"a speed short of its bytes", answer({0x65, 0x00, 0x01, 0xc2}), 1, {}},
        {"a speed with a byte too many", answer({0x65, 0x00, 0x01, 0xc2, 0x00, 0x00}), 1, {}},
        {"a whole-looking answer cut by a negotiation",
         {0xff, 0xfa, 0x2c, 0x66, 0x07, 0xff, 0xfb, 0x03},
         1,
         {0xff, 0xfe, 0x03}},
        {"a speed cut by a negotiation", {0xff, 0xfa, 0x2c, 0x65, 0x00, 0x01, 0xff, 0xfb, 0x03}, 1, {0xff, 0xfe, 0x03}},
        {"a speed cut by a whole answer", join({{0xff, 0xfa, 0x2c, 0x65, 0x00, 0x01}, answer({0x66, 0x08})}), 2, {}},
        {"another option", {0xff, 0xfa, 0x18, 0x00, 0x41, 0xff, 0xf0}, 1, {}},
        {"a client's code", answer({0x02, 0x08}), 1, {}},
        {"a code the option does not have", answer({0x71, 0x01}), 1, {}},
        {"empty", {0xff, 0xfa, 0xff, 0xf0}, 1, {}},
    };
    for (const row &r : rows) {
        const bytes in = join({r.in, {0x78}, answer({0x66, 0x08}), {0x79}});
        for (size_t piece : {in.size(), size_t{1}}) {
            SCOPED_TRACE(std::string(r.name) + ", pieces of " + std::to_string(piece));
            telnet_decoder decoder;
            EXPECT_EQ(feed(decoder, in, piece), (bytes{0x78, 0x79}));
            EXPECT_EQ(decoder.state().speed, 0u);
            EXPECT_EQ(decoder.state().datasize, 8);
            EXPECT_EQ(answers_in_all(decoder.state()), r.answers);
            EXPECT_EQ(replies(decoder), r.owed);
        }
    }
}

TEST(TelnetCodec, NotificationsAreNotData)
{
    // Line state 0x60 arrives once and modem state twice, the second time as a doubled 0xFF. The
    // later value replaces the earlier one, and each arrival counts as a notification.
    const bytes in =
        join({{0x61}, answer({0x6a, 0x60}), {0x62}, answer({0x6b, 0xb0}), {0x63}, answer({0x6b, 0xff, 0xff})});
    telnet_decoder decoder;
    EXPECT_EQ(feed(decoder, in, in.size()), (bytes{0x61, 0x62, 0x63}));
    EXPECT_EQ(decoder.state().notifications, 3u);
    EXPECT_EQ(decoder.state().linestate, 0x60);
    EXPECT_EQ(decoder.state().modemstate, 0xff);
    EXPECT_EQ(decoder.state().answers[6], 1u);
    EXPECT_EQ(decoder.state().answers[7], 2u);
    EXPECT_EQ(answers_in_all(decoder.state()), 3u);
}
