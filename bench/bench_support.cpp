/*
 * Supports benchmarks of the host program: timing helpers, a spawned simulator whose first output
 * line names its device, a "floor" pseudo-terminal whose forked responder answers each complete
 * unit with 0x06, a pair of pseudo-terminals joined by a relay thread, a ser2net process run from
 * a private configuration folder on a free loopback port, percentile summaries and hex record
 * texts. Each start function returns a struct whose pid, fd or port tells whether it worked, and
 * its matching stop function undoes it and leaves it safe to stop again.
 */
#include "bench/bench_support.h"

#include "common/line_time.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char **environ;

double micros_since(bench_clock::time_point start)
{
    // Elapsed time as fractional microseconds.
    return std::chrono::duration<double, std::micro>(bench_clock::now() - start).count();
}

// The child's standard output is a pipe; the first line it writes, without the line end, becomes
// sim.slave. On pipe or spawn failure slave stays empty.
sim_child start_sim(const std::string &path, const std::vector<std::string> &options)
{
    sim_child sim;
    // argv points into args, so args must outlive the spawn call.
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
    // Closing the parent's write end lets read see end of file if the child exits without writing
    // a line end, instead of blocking forever.
    close(out[1]);
    std::string line;
    char c = 0;
    // One byte at a time, stopping at the first line end, end of file or error.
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
    // SIGTERM and a blocking wait; pid -1 makes a second call do nothing.
    kill(sim.pid, SIGTERM);
    int status = 0;
    waitpid(sim.pid, &status, 0);
    sim.pid = -1;
}

namespace {

speed_t speed_code(uint32_t speed)
{
    // Unlisted speeds fall back to 19200.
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
    // held accumulates bytes across reads, so a unit split over several reads is still recognized
    // once complete.
    std::vector<unsigned char> held;
    unsigned char chunk[4096];
    for (;;) {
        ssize_t n = read(master, chunk, sizeof chunk);
        // End of file or an error other than EINTR ends the child; _exit skips the atexit handlers
        // and stdio buffers inherited from the parent.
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
                    // Packets start with a big-endian length covering the whole unit, header
                    // included; e.g. 0x00 0x05 and three more bytes make one unit of 5.
                    size_t length = (static_cast<size_t>(held[0]) << 8) | held[1];
                    if (held.size() >= length)
                        unit = length;
                }
            } else {
                // Otherwise a unit ends at the first carriage return, which is consumed with it.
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
    // On any failure here the default line is returned and no responder is started.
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
    // The child closes its copy of the slave and answers forever; the parent closes the master so
    // only the responder holds it.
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
    // Reset to defaults so a second stop does nothing.
    line = floor_line{};
}

// Writes all bytes, waits until wire_time(count, line.speed) after the start, then waits up to
// 1000 ms for one 0x06; returns the elapsed microseconds, or -1 on a write error, timeout or other
// reply.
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

// ---- Two pseudo-terminals joined ----

namespace {

// Bytes nobody takes for this long are lost, as on a line nobody listens to.
constexpr auto UNTAKEN_LIMIT = std::chrono::seconds(1);
// How often the relay looks at the stop request.
constexpr int STOP_CHECK_MS = 20;

// CLOCAL ignores modem lines, CREAD enables receiving, and VMIN 1 with VTIME 0 makes reads wait
// for at least one byte.
bool make_raw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetspeed(&t, B19200);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace

pty_pair::pty_pair()
{
    // Any failure returns before the relay starts, so relay_ is not joinable and the destructor
    // only closes what was opened.
    for (end &side : ends_) {
        side.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (side.master < 0)
            return;
        std::array<char, 128> name{};
        if (grantpt(side.master) != 0 || unlockpt(side.master) != 0 ||
            ptsname_r(side.master, name.data(), name.size()) != 0)
            return;
        side.path = name.data();
        side.slave = open(side.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Raw from the start: nothing handed over is echoed back before a
        // program has set its end up.
        if (side.slave < 0 || !make_raw(side.slave))
            return;
        // A non-blocking master lets the relay never stall on a full side; an unfinished write is
        // retried next round.
        fcntl(side.master, F_SETFL, fcntl(side.master, F_GETFL) | O_NONBLOCK);
    }
    // The relay starts only after both ends are ready.
    relay_ = std::thread([this] { run(); });
}

pty_pair::~pty_pair()
{
    // The relay sees this within one poll timeout of STOP_CHECK_MS.
    stopping_ = true;
    if (relay_.joinable())
        relay_.join();
    for (end &side : ends_) {
        if (side.slave >= 0)
            close(side.slave);
        if (side.master >= 0)
            close(side.master);
    }
}

// Moves bytes from each master to the other through one buffer per direction.
void pty_pair::run()
{
    // Lane i holds what end i wrote and the other end has not taken yet.
    struct lane {
        std::array<unsigned char, 4096> bytes{};
        size_t start = 0;
        size_t end = 0;
        bench_clock::time_point held_since{};
    };
    std::array<lane, 2> lanes{};
    while (!stopping_) {
        std::array<pollfd, 4> watch{};
        for (size_t from = 0; from < 2; ++from) {
            lane &l = lanes[from];
            const int to = ends_[1 - from].master;
            if (l.start < l.end) {
                const ssize_t n = write(to, l.bytes.data() + l.start, l.end - l.start);
                if (n > 0) {
                    l.start += static_cast<size_t>(n);
                    // Refreshed on every progress, so the drop limit counts from the last byte
                    // taken.
                    l.held_since = bench_clock::now();
                } else if (bench_clock::now() - l.held_since > UNTAKEN_LIMIT) {
                    l.start = l.end;
                }
            }
            if (l.start == l.end)
                l.start = l.end = 0;
            // Read a side only once what it wrote before has been taken;
            // otherwise wait for room on the other.
            watch[from] = {l.end == 0 ? ends_[from].master : -1, POLLIN, 0};
            watch[2 + from] = {l.end != 0 ? to : -1, POLLOUT, 0};
        }
        // A timeout or error just loops back to check stopping_ and retry pending writes.
        if (poll(watch.data(), watch.size(), STOP_CHECK_MS) <= 0)
            continue;
        for (size_t from = 0; from < 2; ++from) {
            if ((watch[from].revents & POLLIN) == 0)
                continue;
            lane &l = lanes[from];
            // POLLIN was asked only for an empty lane, so the read always starts at the front of
            // the buffer.
            const ssize_t n = read(ends_[from].master, l.bytes.data(), l.bytes.size());
            if (n > 0) {
                l.start = 0;
                l.end = static_cast<size_t>(n);
                l.held_since = bench_clock::now();
            }
        }
    }
}

// ---- ser2net ----

namespace {

// How long ser2net may take to take its first connection.
constexpr auto SER2NET_START_LIMIT = std::chrono::seconds(5);
// How long it may take to end after SIGTERM before it is killed.
constexpr auto SER2NET_STOP_LIMIT = std::chrono::seconds(3);
constexpr auto SER2NET_POLL = std::chrono::milliseconds(50);

std::string config_path(const std::string &folder)
{
    return folder + "/ser2net.yaml";
}

std::string pid_path(const std::string &folder)
{
    return folder + "/ser2net.pid";
}

// The files are unlinked first because rmdir removes only an empty folder; clearing folder makes
// repeated calls do nothing.
void remove_folder(std::string &folder)
{
    if (folder.empty())
        return;
    unlink(config_path(folder).c_str());
    unlink(pid_path(folder).c_str());
    rmdir(folder.c_str());
    folder.clear();
}

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A TCP port on the loopback that nobody listens on at this moment; 0
// when none could be had.
uint16_t free_port()
{
    // Binding port 0 lets the system choose a port, which is released again when the socket
    // closes.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// ser2net counts as ready once a TCP connect succeeds; the test connection is closed at once.
bool accepts_connection(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in address = loopback(port);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

bool write_config(const std::string &path, uint16_t port, const std::string &line_path, ser2net_chardelay chardelay)
{
    std::string text = "connection: &bench\n"
                       "  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                       std::to_string(port) +
                       "\n"
                       "  connector: serialdev," +
                       line_path +
                       ",19200n81,local,nobreak\n"
                       "  options:\n"
                       "    max-connections: 1\n"
                       "    kickolduser: false\n";
    // chardelay is written only when turned off; otherwise ser2net keeps its own setting.
    if (chardelay == ser2net_chardelay::off)
        text += "    chardelay: false\n";
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose is checked as well, since buffered output may fail only on close.
    return std::fclose(file) == 0 && written;
}

// Reaps the child within `limit`; false when it is still running.
bool reap_within(pid_t pid, std::chrono::milliseconds limit, int &status)
{
    const auto until = bench_clock::now() + limit;
    for (;;) {
        // A waitpid error other than EINTR also returns true, so callers never wait on a child
        // that cannot be reaped.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        if (bench_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(SER2NET_POLL);
    }
}

} // namespace

ser2net_server start_ser2net(const std::string &program, const std::string &line_path, ser2net_chardelay chardelay,
                             std::string &why)
{
    ser2net_server server;
    // Checked first so a missing or non-executable program is reported with its errno text.
    if (access(program.c_str(), X_OK) != 0) {
        why = program + ": " + std::strerror(errno);
        return server;
    }
    // mkdtemp replaces the XXXXXX in this array in place.
    char folder[] = "/tmp/brindlebench-ser2net-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        why = std::string("cannot make a folder for its configuration: ") + std::strerror(errno);
        return server;
    }
    server.folder = folder;
    server.port = free_port();
    const std::string config = config_path(server.folder);
    const std::string pid_file = pid_path(server.folder);
    if (server.port == 0 || !write_config(config, server.port, line_path, chardelay)) {
        why = "cannot choose a port or write its configuration";
        remove_folder(server.folder);
        return server;
    }
    std::vector<std::string> args{program, "-n", "-c", config, "-P", pid_file};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard streams go to /dev/null, keeping ser2net's output out of the benchmark's.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&server.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        why = std::string("cannot start it: ") + std::strerror(spawned);
        server.pid = -1;
        remove_folder(server.folder);
        return server;
    }
    const auto until = bench_clock::now() + SER2NET_START_LIMIT;
    for (;;) {
        int status = 0;
        // An early exit is reported with its exit status, or -1 when it did not exit normally.
        if (waitpid(server.pid, &status, WNOHANG) == server.pid) {
            why =
                "it ended at start (exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
            server.pid = -1;
            remove_folder(server.folder);
            return server;
        }
        if (accepts_connection(server.port))
            return server;
        if (bench_clock::now() >= until) {
            why = "it took no connection within 5 s";
            // stop_ser2net kills the process and removes the folder, so the caller gets pid -1.
            stop_ser2net(server);
            return server;
        }
        std::this_thread::sleep_for(SER2NET_POLL);
    }
}

void stop_ser2net(ser2net_server &server)
{
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        int status = 0;
        // SIGTERM first, then up to 3 s to end before SIGKILL and a blocking wait.
        if (!reap_within(server.pid, std::chrono::duration_cast<std::chrono::milliseconds>(SER2NET_STOP_LIMIT),
                         status)) {
            kill(server.pid, SIGKILL);
            waitpid(server.pid, &status, 0);
        }
        server.pid = -1;
    }
    remove_folder(server.folder);
    server.port = 0;
}

// Takes values by value so sorting leaves the caller's vector untouched; percentiles interpolate
// linearly between sorted neighbours, e.g. five values at 0.1 give position 0.4, so 0.6 of the
// first plus 0.4 of the second. An empty input leaves the other fields at their defaults.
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
        // Clamped so a position on the last value reads no further; a single value gives that
        // value for every percentile.
        size_t high = std::min(low + 1, values.size() - 1);
        double part = position - static_cast<double>(low);
        return values[low] * (1.0 - part) + values[high] * part;
    };
    s.median = at(0.5);
    s.p10 = at(0.1);
    s.p90 = at(0.9);
    return s;
}

// Builds count, address high and low, type 00, data bytes fill, fill+7, fill+14 and so on wrapping
// at 256, then a checksum making all bytes sum to 0 modulo 256; e.g. address 0x0100, one byte,
// fill 0x10 give ":0101000010EE".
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
        // Two hex digits and the terminator fill pair exactly.
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}
