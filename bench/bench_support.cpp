#include "bench/bench_support.h"

#include "common/line_time.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char **environ;

double micros_since(bench_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(bench_clock::now() - start).count();
}

sim_child start_sim(const std::string &path, const std::vector<std::string> &options)
{
    sim_child sim;
    std::vector<std::string> args{path};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return sim;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (posix_spawn(&sim.pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        sim.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c = 0;
    while (sim.pid > 0 && read(out[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    close(out[0]);
    sim.slave = line;
    return sim;
}

void stop_sim(sim_child &sim)
{
    if (sim.pid <= 0)
        return;
    kill(sim.pid, SIGTERM);
    int status = 0;
    waitpid(sim.pid, &status, 0);
    sim.pid = -1;
}

namespace {

speed_t speed_code(uint32_t speed)
{
    switch (speed) {
    case 4800: return B4800;
    case 9600: return B9600;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B19200;
    }
}

// The responder: reads the master and answers each complete unit with 0x06.
[[noreturn]] void respond(int master, floor_kind kind)
{
    std::vector<unsigned char> held;
    unsigned char chunk[4096];
    for (;;) {
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            _exit(0);
        }
        held.insert(held.end(), chunk, chunk + n);
        for (;;) {
            size_t unit = 0;
            if (kind == floor_kind::packet) {
                if (held.size() >= 2) {
                    size_t length = (static_cast<size_t>(held[0]) << 8) | held[1];
                    if (held.size() >= length)
                        unit = length;
                }
            } else {
                auto end = std::find(held.begin(), held.end(), 0x0D);
                if (end != held.end())
                    unit = static_cast<size_t>(end - held.begin()) + 1;
            }
            if (unit == 0)
                break;
            held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(unit));
            const unsigned char ack = 0x06;
            (void)!write(master, &ack, 1);
        }
    }
}

} // namespace

floor_line start_floor(floor_kind kind, uint32_t speed)
{
    floor_line line;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return line;
    line.fd = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(line.fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, speed_code(speed));
    tcsetattr(line.fd, TCSANOW, &t);
    line.speed = speed;
    line.responder = fork();
    if (line.responder == 0) {
        close(line.fd);
        respond(master, kind);
    }
    close(master);
    return line;
}

void stop_floor(floor_line &line)
{
    if (line.responder > 0) {
        kill(line.responder, SIGTERM);
        waitpid(line.responder, nullptr, 0);
    }
    if (line.fd >= 0)
        close(line.fd);
    line = floor_line{};
}

double floor_exchange(floor_line &line, const uint8_t *bytes, size_t count)
{
    const auto start = bench_clock::now();
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(line.fd, bytes + done, count - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (errno != EINTR)
            return -1;
    }
    std::this_thread::sleep_until(start + wire_time(count, line.speed));
    pollfd watch{line.fd, POLLIN, 0};
    if (poll(&watch, 1, 1000) != 1)
        return -1;
    unsigned char reply = 0;
    if (read(line.fd, &reply, 1) != 1 || reply != 0x06)
        return -1;
    return micros_since(start);
}

summary summarise(std::vector<double> values)
{
    summary s;
    s.count = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    auto at = [&](double q) {
        double position = q * static_cast<double>(values.size() - 1);
        size_t low = static_cast<size_t>(position);
        size_t high = std::min(low + 1, values.size() - 1);
        double part = position - static_cast<double>(low);
        return values[low] * (1.0 - part) + values[high] * part;
    };
    s.median = at(0.5);
    s.p10 = at(0.1);
    s.p90 = at(0.9);
    return s;
}

std::string hex_record(uint16_t address, size_t data_bytes, uint8_t fill)
{
    std::vector<uint8_t> record{static_cast<uint8_t>(data_bytes), static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address & 0xFF), 0x00};
    for (size_t i = 0; i < data_bytes; ++i)
        record.push_back(static_cast<uint8_t>(fill + i * 7));
    unsigned sum = 0;
    for (uint8_t b : record)
        sum += b;
    record.push_back(static_cast<uint8_t>((0x100 - (sum & 0xFF)) & 0xFF));
    std::string text = ":";
    char pair[3];
    for (uint8_t b : record) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}
