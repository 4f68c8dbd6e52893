// What a port name stands for: a local device or a network server, with
// BRINDLE_COMn read for "COMn" names.
#include "serial/port_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets BRINDLE_COM7 for the test's scope (unset: nullptr).
class com7_mapping {
  public:
    // A null value unsets the variable instead of setting it, so a row expecting "unset" cannot
    // see a value left by an earlier row; setenv's overwrite flag of 1 replaces any value already
    // there.
    explicit com7_mapping(const char *value)
    {
        if (value != nullptr)
            setenv("BRINDLE_COM7", value, 1);
        else
            unsetenv("BRINDLE_COM7");
    }
    // Unsets rather than restoring whatever value the process had before, so each row and each
    // later test starts with BRINDLE_COM7 unset.
    ~com7_mapping() { unsetenv("BRINDLE_COM7"); }
    // Copying is removed because a copy's destructor would unset the variable while the original
    // still expects it set.
    com7_mapping(const com7_mapping &) = delete;
    com7_mapping &operator=(const com7_mapping &) = delete;
};

TEST(PortName, TheKindComesFromTheNameOrItsMapping)
{
    // One row per case: the name passed in, the value of BRINDLE_COM7, and what resolve_port_name
    // must return for that pair.
    struct row {
        const char *name;
        const char *mapping; // BRINDLE_COM7, nullptr for unset
        port_kind kind;
        port_path_source source;
        const char *device;
        const char *host; // nullptr: not a network port
        const char *service;
    } rows[] = {
        {"COM7", nullptr, port_kind::tty, port_path_source::default_path, "/dev/ttyS6", nullptr, nullptr},
        {"COM7", "/dev/ttyUSB0", port_kind::tty, port_path_source::mapped_path, "/dev/ttyUSB0", nullptr, nullptr},
        {"COM7", "", port_kind::tty, port_path_source::empty_variable, "", nullptr, nullptr},
        {"COM7", "rfc2217://site:2000", port_kind::rfc2217, port_path_source::mapped_path, "rfc2217://site:2000",
         "site", "2000"},
        {"COM7", "TCP://[fe80::1]:4001", port_kind::raw_tcp, port_path_source::mapped_path, "TCP://[fe80::1]:4001",
         "fe80::1", "4001"},
        {"/dev/ttyACM0", "rfc2217://site:2000", port_kind::tty, port_path_source::given_path, "/dev/ttyACM0", nullptr,
         nullptr},
        {"tcp://192.0.2.1:23", "/dev/null", port_kind::raw_tcp, port_path_source::given_path, "tcp://192.0.2.1:23",
         "192.0.2.1", "23"},
        // A link-local address's zone, as typed and as a URI writes it;
        // the resolver is given it after a "%".
        {"COM7", "rfc2217://[fe80::1%eth0]:2000", port_kind::rfc2217, port_path_source::mapped_path,
         "rfc2217://[fe80::1%eth0]:2000", "fe80::1%eth0", "2000"},
        {"tcp://[fe80::1%25eth0]:2000", nullptr, port_kind::raw_tcp, port_path_source::given_path,
         "tcp://[fe80::1%25eth0]:2000", "fe80::1%eth0", "2000"},
        {"tcp://[fe80::7%3]:4001", nullptr, port_kind::raw_tcp, port_path_source::given_path, "tcp://[fe80::7%3]:4001",
         "fe80::7%3", "4001"},
    };
    // The mapping is a local of the loop body, so it ends with each row and the rows do not depend
    // on their order.
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + " with " + (r.mapping != nullptr ? r.mapping : "(unset)"));
        com7_mapping mapping(r.mapping);
        const port_target target = resolve_port_name(r.name);
        EXPECT_EQ(target.kind, r.kind);
        EXPECT_EQ(target.source, r.source);
        // The name is always returned as given; device holds the mapped path, or the name itself
        // when it is not a COMn name or when the variable is unset.
        EXPECT_STREQ(target.name.data(), r.name);
        EXPECT_STREQ(target.device.data(), r.device);
        EXPECT_FALSE(target.malformed);
        // Host and service are compared only on network rows; on device rows their contents are
        // left unchecked.
        if (r.host != nullptr) {
            EXPECT_STREQ(target.host.data(), r.host);
            EXPECT_STREQ(target.service.data(), r.service);
        }
    }
}

// A mapping that looks like a network name but fails to parse must stay a non-tty target with an
// empty host, so that opening it reports the mistake instead of trying a device path.
TEST(PortName, AMalformedMappingIsKeptForItsRefusal)
{
    // Without a port number, and with a scheme mistyped: a network name
    // all the same, never a device path.
    for (const char *mapped : {"rfc2217://site", "rfc2271://site:2000"}) {
        SCOPED_TRACE(mapped);
        com7_mapping mapping(mapped);
        const port_target target = resolve_port_name("COM7");
        EXPECT_NE(target.kind, port_kind::tty);
        EXPECT_TRUE(target.malformed);
        EXPECT_STREQ(target.host.data(), "");
    }
}

// The lengths add up to 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253, which the assertion below confirms
// before any case runs.
TEST(PortName, AHostNameMayHave253Characters)
{
    // Four labels of at most 63 characters: the name system's longest.
    const std::string longest =
        std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd');
    ASSERT_EQ(longest.size(), 253u);
    // Appending "e" gives 254 characters, so the two hosts sit on either side of the limit.
    for (const std::string &host : {longest, longest + "e"}) {
        const bool fits = host.size() <= 253;
        SCOPED_TRACE(fits ? "253 characters" : "254 characters");
        const std::string name = "rfc2217://" + host + ":2000";
        com7_mapping mapping(name.c_str());
        const port_target target = resolve_port_name("COM7");
        EXPECT_EQ(target.malformed, !fits);
        // Even when the host is too long, device still holds the whole mapped text while host
        // stays empty.
        EXPECT_EQ(target.device.data(), name) << "the name is kept whole, for the messages";
        EXPECT_EQ(target.host.data(), fits ? host : "");
    }
}

// Any name that is not uppercase "COM" followed only by digits gives 0, as do "COM" with no digits
// and "COM1000"; the rows show that 256 is still accepted.
TEST(PortName, ComNumbers)
{
    const std::pair<const char *, int> rows[] = {{"COM1", 1},  {"COM20", 20}, {"COM256", 256}, {"COM", 0},
                                                 {"COM1x", 0}, {"com1", 0},   {"COM1000", 0},  {"/dev/COM1", 0}};
    for (const auto &[name, number] : rows)
        EXPECT_EQ(com_number(name), number) << name;
}

} // namespace
