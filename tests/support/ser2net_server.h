// Debian's ser2net in front of a tty, for the tests of network serial
// ports: on 127.0.0.1 at a free port, with a configuration of its own in a
// temporary folder; stopped, reaped and its folder gone with the object.
//
//   pty_relay wire;
//   sim_device device({"--device", wire.device_path()});
//   ser2net_server server({.device = wire.host_path()});
//   ASSERT_TRUE(server.started()) << server.failure();
//   run_brindlehost("connect " + server.rfc2217_url() + "\n...", {});
//
//   ser2net_setup{...}                   the tty, accepter, serial settings, options
//   server.port(), rfc2217_url(), tcp_url()
//   server.log()                         what ser2net printed (it runs with -d)
//   ser2net_unavailable()                why it cannot run here; "" when it can
//   using Ser2net = ser2net_test;        a fixture: skipped without ser2net,
//   TEST_F(Ser2net, ...)                 failed without it under CI
//
// What ser2net 4.3.11 does, seen in front of a pseudo-terminal (bytes in
// hex; "SB 44 c v" stands for ff fa 2c c v ff f0):
// - It opens the tty when a client connects and closes it when the client
//   goes: each connection starts at the configured settings (a speed set
//   through RFC 2217 does not outlive it), and at the close the tty gets
//   back the settings it had before. It flushes nothing at the open: what
//   the device sent while no client was there reaches the next client
//   (after the offers). While bytes from a client wait for a tty that
//   nobody reads, the port stays busy after the client left, and SIGTERM
//   waits for them too.
// - telnet(rfc2217) accepter, at once on connect, unasked:
//   ff fb 03 ff fd 03 ff fb 01 ff fe 01 ff fd 00 ff fb 00 ff fd 2c
//   (WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY,
//   DO COM-PORT), then the banner if one is set; it never echoes data.
//   Answers: to WILL 0, DO 0, DO 3 nothing; to WILL 44 SB 44 107 00
//   (NOTIFY-MODEMSTATE 0); to WILL 3 ff fd 03, once. A raw tcp accepter
//   sends nothing.
// - COM-PORT requests, taken even without WILL 44, are answered with
//   code+100 and the value in use, mostly within a millisecond (~25 ms
//   seen on a busy machine). Every speed is taken as asked (110, 14400,
//   56000, 4000000, ...); 0 asks. The answer can come before the tty has
//   the speed (a few times in a hundred, up to ~35 ms before): wait for
//   the speed on the tty, not for the answer. SET-CONTROL 8, 9, 11, 12 (DTR,
//   RTS) get no answer at all on a pseudo-terminal. The two state masks
//   are answered 110 00 and 111 00 whatever was asked; PURGE-DATA v with
//   112 v. No other notification came, masks set or not.
// - The kernel keeps a pseudo-terminal at CS8 without parity: of
//   SET-DATASIZE and SET-PARITY only the answer shows. Speed and stop bits
//   do show on the tty.
// - Telnet data: a byte ff goes to the client as ff ff, and ff ff from it
//   reaches the tty as ff; CR and NUL pass unchanged, binary mode agreed
//   or not. The raw accepter changes nothing.
// - A second client (max-connections 1): accepted, sent the offers (on
//   telnet) and "Port already in use\r\n", then closed. With kickolduser
//   the first client is closed (EOF) within milliseconds and the new one
//   served. Reconnecting right after sending and closing can meet "Port
//   already in use" for a few milliseconds.
// - A tty it cannot open: each client is accepted, sent the offers and
//   "Device open failure: Value or file not found\r\n", and closed. The
//   pseudo-terminal's other side closing closes the client's connection.
// - chardelay (on by default) held each reply about 3 ms here, whatever
//   the speed (300 to 115200); with chardelay: false a 1-byte round trip
//   took 0.3 ms.
#pragma once

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/types.h>

// How clients reach the tty: Telnet with the COM port control option
// (RFC 2217), or the bytes alone.
enum class ser2net_accepter { rfc2217, raw_tcp };

struct ser2net_setup {
    std::string device{}; // the tty it serves
    ser2net_accepter accepter = ser2net_accepter::rfc2217;
    std::string settings = "19200n81,local,nobreak"; // the connector's, as ser2net writes them
    int max_connections = 1;
    bool kickolduser = false;
    bool chardelay = true;
    std::string banner{}; // none when empty; in ser2net's notation ("\\r\\n" for CR LF)
};

class ser2net_server {
  public:
    // Starts ser2net and waits (a few seconds at most) until it listens.
    explicit ser2net_server(ser2net_setup setup);
    ~ser2net_server();
    ser2net_server(const ser2net_server &) = delete;
    ser2net_server &operator=(const ser2net_server &) = delete;

    bool started() const { return failure_.empty(); }
    // Why it did not start, with what ser2net said.
    const std::string &failure() const { return failure_; }
    pid_t pid() const { return pid_; }
    uint16_t port() const { return port_; }
    std::string rfc2217_url() const;
    std::string tcp_url() const;
    std::string log() const;

    // Stops and reaps it: SIGTERM, SIGKILL if it still runs after a while.
    void stop();

  private:
    bool start_once();
    void kill_now();

    ser2net_setup setup_;
    temp_folder dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string failure_;
};

// Why ser2net cannot run here ("" when it can).
std::string ser2net_unavailable();

// The fixture of tests that need ser2net: where it is missing they are
// skipped with the reason, but under CI, which installs it, they fail.
class ser2net_test : public ::testing::Test {
  protected:
    void SetUp() override;
};
