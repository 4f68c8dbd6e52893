// Pieces of the benchmark: the emulator as a child process, the raw floor
// (a minimal writer and responder on a pseudo-terminal), a pair of
// pseudo-terminals joined as by a cable, ser2net as a child process,
// per-block ratios and their summary.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

using bench_clock = std::chrono::steady_clock;

// Microseconds since `start`.
double micros_since(bench_clock::time_point start);

// A brindlesim child on its own pseudo-terminal.
struct sim_child {
    pid_t pid = -1;
    std::string slave;
};
sim_child start_sim(const std::string &path, const std::vector<std::string> &options);
void stop_sim(sim_child &sim);

// The raw floor: a responder child on the master side of a fresh
// pseudo-terminal, and our raw descriptor on its slave side at `speed`.
// The responder answers 0x06 to every packet (length-framed, as the
// download sends them) or to every line ended by a carriage return.
enum class floor_kind {
    packet,
    record
};
struct floor_line {
    int fd = -1;
    pid_t responder = -1;
    uint32_t speed = 0;
};
floor_line start_floor(floor_kind kind, uint32_t speed);
void stop_floor(floor_line &line);

// One exchange on the floor: writes the bytes, waits their time on the
// wire (as every write on a real line lasts), then reads the one-byte
// reply. Microseconds, or a negative value when no reply came.
double floor_exchange(floor_line &line, const uint8_t *bytes, size_t count);

// Two pseudo-terminals joined as by a null-modem cable: what the program
// on one slave writes reaches the program on the other, copied between the
// masters by a thread as soon as it is there. The pair keeps no pace: the
// emulator in line-speed mode keeps the line's on its side. Both slaves
// are held open here, raw, so that either program may close and reopen
// its end (ser2net does at every connection) without the other noticing.
class pty_pair {
  public:
    pty_pair();
    ~pty_pair();
    pty_pair(const pty_pair &) = delete;
    pty_pair &operator=(const pty_pair &) = delete;

    bool ready() const { return relay_.joinable(); }
    // The device's end and the end a server or host opens.
    const std::string &device_path() const { return ends_[0].path; }
    const std::string &host_path() const { return ends_[1].path; }

  private:
    struct end {
        int master = -1;
        int slave = -1;
        std::string path;
    };
    void run();

    end ends_[2];
    std::atomic<bool> stopping_{false};
    std::thread relay_;
};

// ser2net serving one line at 19200 8N1 on the loopback, Telnet with the
// COM port control option on a free TCP port, one client at a time. Its
// configuration and pid file live in a folder of their own.
enum class ser2net_chardelay {
    off,           // each byte from the line passed on at once
    server_default // ser2net's own gathering of bytes
};
struct ser2net_server {
    pid_t pid = -1;
    uint16_t port = 0;
    std::string folder;
};
// Starts `program` for the line at `line_path` and waits until it takes a
// connection. On failure nothing is left running or on disk, the pid is
// -1 and `why` says what went wrong.
ser2net_server start_ser2net(const std::string &program, const std::string &line_path, ser2net_chardelay chardelay,
                             std::string &why);
// SIGTERM, reaped, its folder removed.
void stop_ser2net(ser2net_server &server);

// Median, 10th and 90th percentile of a series.
struct summary {
    double median = 0, p10 = 0, p90 = 0;
    size_t count = 0;
};
summary summarise(std::vector<double> values);

// Intel HEX data record of `data_bytes` bytes at `address`, with its
// checksum and without a line end.
std::string hex_record(uint16_t address, size_t data_bytes, uint8_t fill);
