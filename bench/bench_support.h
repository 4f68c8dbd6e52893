// Pieces of the benchmark: the emulator as a child process, the raw floor
// (a minimal writer and responder on a pseudo-terminal), per-block ratios
// and their summary.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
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

// Median, 10th and 90th percentile of a series.
struct summary {
    double median = 0, p10 = 0, p90 = 0;
    size_t count = 0;
};
summary summarise(std::vector<double> values);

// Intel HEX data record of `data_bytes` bytes at `address`, with its
// checksum and without a line end.
std::string hex_record(uint16_t address, size_t data_bytes, uint8_t fill);
