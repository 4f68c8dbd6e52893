// The benchmark: how close the utility and the emulator come to what the
// line allows.
//
//   packet and record exchanges: the project's serial layer and protocol
//   code against the emulator, block for block against a raw floor (a
//   minimal writer and responder on a pseudo-terminal doing the same
//   exchange at the same line speed), interleaved in this process;
//
//   whole dialogues at 19200 with the emulator in line-speed mode, against
//   their computed limit: every byte's time on the wire plus the waits the
//   dialogue prescribes (the read windows that run out by design); on the
//   emulator's own pseudo-terminal, and through ser2net on the loopback as
//   a network port (the emulator at the end of a pseudo-terminal pair);
//
//   a full session of the real brindlehost: its peak resident size and the
//   heap allocations made from the program's own code.
//
// Wire times are computed (bytes x 10 / speed), never measured.
#include "bench/bench_support.h"

#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/connecting.h"
#include "commands/firmware_update.h"
#include "commands/session.h"
#include "common/console.h"
#include "common/line_time.h"
#include "common/program_version.h"
#include "common/wire_trace.h"
#include "config/device_config.h"
#include "device/download.h"
#include "rules/rule_entry.h"
#include "serial/serial_port.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr uint32_t SPEED = 19200;
// The boot of the emulator at the end of a wire after "reset" (its
// default, in ms).
constexpr int WIRE_BOOT_MS = 300;
// Width of a row's label in the table.
constexpr int LABEL = 44;
// How far the utility's own cost through ser2net may take a ratio from
// the direct row's.
constexpr double SER2NET_ALLOWANCE = 0.02;
// How far the record of the wire may take a ratio from the untraced row's.
constexpr double TRACE_ALLOWANCE = 0.01;
// How much of each paced dialogue is slept through again for the
// machine's floor.
constexpr double MACHINE_SAMPLE_US = 2e6;

struct options {
    std::string sim;
    std::string host;
    std::string shim;
    std::string examples;
    std::string ser2net = "/usr/sbin/ser2net";
    int blocks = 30;
    int firmware_kib = 16;
};

// ---- What the serial layer did during a measured span ----

std::vector<port_io_report> io_log;

void log_io(const port_io_report &report)
{
    io_log.push_back(report);
}

// The computed limit of a dialogue from what it moved: every write's bytes
// on the wire; every read that got all it asked for waits for its bytes
// on the wire (the reply follows the request at once); every read that
// got fewer ran out its whole window, as the dialogue prescribes.
struct dialogue_limit {
    double wire_us = 0;
    double windows_us = 0;
    std::vector<std::pair<double, double>> windows; // prescribed, measured (µs)
    double total() const { return wire_us + windows_us; }
};

// What one write or read may take at the least, in µs.
double least_time(const port_io_report &io)
{
    if (!io.is_read)
        return static_cast<double>(wire_time(static_cast<uint64_t>(io.size), SPEED).count());
    if (io.moved >= io.size)
        return static_cast<double>(wire_time(static_cast<uint64_t>(io.moved), SPEED).count());
    return static_cast<double>(io.allowed_ms) * 1000.0;
}

dialogue_limit limit_of(const std::vector<port_io_report> &log)
{
    dialogue_limit limit;
    for (const port_io_report &io : log) {
        const double least = least_time(io);
        if (!io.is_read || io.moved >= io.size) {
            limit.wire_us += least;
        } else {
            limit.windows_us += least;
            limit.windows.emplace_back(least, static_cast<double>(io.elapsed_us));
        }
    }
    return limit;
}

// A device at the end of a wire restarts into its loader after "reset"
// and boots before it announces the loader; the emulator on its own
// pseudo-terminal announces it at the host's reopen instead. The boot is a
// wait the device prescribes: from the reset's write to the read that
// takes the announcement, the line cannot be quicker than the boot and the
// announcement's byte, however little the dialogue itself waits there.
constexpr int32_t RESET_BYTES = 6;          // "reset" and its line end
constexpr int32_t PROMPT_WINDOW_MS = 20000; // the read that waits for the announcement

void add_boot(dialogue_limit &limit, const std::vector<port_io_report> &log, double boot_us)
{
    auto reset = std::find_if(log.begin(), log.end(),
                              [](const port_io_report &io) { return !io.is_read && io.size == RESET_BYTES; });
    if (reset == log.end())
        return;
    double covered = 0;
    for (auto io = std::next(reset); io != log.end(); ++io) {
        covered += least_time(*io);
        if (io->is_read && io->timeout_ms == PROMPT_WINDOW_MS) {
            const double least = boot_us + least_time(*io);
            if (least > covered) {
                limit.windows_us += least - covered;
                limit.windows.emplace_back(least - covered, static_cast<double>(io->elapsed_us));
            }
            return;
        }
    }
}

// This machine's own floor: the first `budget_us` of the dialogue's least
// times slept through one after another by this process alone, against
// their sum. Above 1 by what the machine adds to every wait (a virtual
// machine's stalls among it), which no program on it can avoid.
double machine_floor(const std::vector<port_io_report> &log, double budget_us)
{
    double planned = 0;
    const auto start = bench_clock::now();
    for (const port_io_report &io : log) {
        const double least = least_time(io);
        std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(least));
        planned += least;
        if (planned >= budget_us)
            break;
    }
    return planned > 0 ? micros_since(start) / planned : 1.0;
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "brindlebench: %s\n", what);
    std::exit(1);
}

void map_port(int port, const sim_child &sim)
{
    if (sim.pid <= 0 || sim.slave.empty())
        fail("the emulator did not start");
    std::string name = "BRINDLE_COM" + std::to_string(port);
    setenv(name.c_str(), sim.slave.c_str(), 1);
}

serial_port open_or_fail(int port)
{
    std::array<char, 16> name{};
    std::snprintf(name.data(), name.size(), "COM%d", port);
    port_fault fault{};
    std::optional<serial_port> line = serial_port::open(name.data(), SPEED, fault);
    if (!line)
        fail("cannot open the emulator's line");
    return std::move(*line);
}

bool read_expect(serial_port &line, unsigned char byte, int32_t timeout_ms)
{
    unsigned char got = 0;
    port_fault fault{};
    return line.read(&got, 1, timeout_ms, fault) == 1 && got == byte;
}

bool write_all(serial_port &line, const void *bytes, size_t count)
{
    port_fault fault{};
    return line.write(bytes, static_cast<int32_t>(count), fault) >= 0;
}

// ---- Packets ----

std::vector<uint8_t> data_packet(size_t payload, uint8_t fill)
{
    std::vector<uint8_t> packet(payload + DWN_FRAME_BYTES, fill);
    return packet;
}

bool send_packet(serial_port &line, std::vector<uint8_t> packet)
{
    const auto length = static_cast<int32_t>(packet.size());
    dwn_failure failure;
    return dwn_write_pkt(line, device_timing{}, packet.data(), length, failure) == length;
}

template <typename Packet>
bool send_whole(serial_port &line, Packet &packet)
{
    dwn_failure failure;
    return dwn_write_pkt(line, device_timing{}, reinterpret_cast<uint8_t *>(&packet), sizeof packet, failure) ==
           static_cast<int32_t>(sizeof packet);
}

bool send_header(serial_port &line, const char *name, uint32_t size)
{
    dwn_header_packet header{};
    dwn_build_header(header, name, size);
    return send_whole(line, header);
}

// 64-byte data packets through the project's code and the emulator, each
// followed by the same exchange on the floor. Runs whole downloads (the
// emulator takes data packets only inside an image) until enough blocks.
std::vector<double> packet_blocks(int blocks, std::vector<double> &host_us, std::vector<double> &floor_us)
{
    floor_line floor = start_floor(floor_kind::packet, SPEED);
    std::vector<double> ratios;
    const std::vector<uint8_t> full = data_packet(DWN_DATA_MAX, 0x5A);
    auto timed_packets = [&](serial_port &line, int count) {
        for (int i = 0; i < count; ++i) {
            auto start = bench_clock::now();
            if (!send_packet(line, full))
                fail("a packet was not acknowledged");
            double host = micros_since(start);
            std::vector<uint8_t> copy = full;
            dwn_seal_pkt(copy.data(), static_cast<int32_t>(copy.size()));
            double raw = floor_exchange(floor, copy.data(), copy.size());
            if (raw < 0)
                fail("the floor did not answer");
            host_us.push_back(host);
            floor_us.push_back(raw);
            ratios.push_back(host / raw);
        }
    };
    while (static_cast<int>(ratios.size()) < blocks) {
        serial_port line = open_or_fail(1);
        // The packets alone are timed: the command word and its echo go
        // before them, as the download dialogue sends and takes them.
        static const char command[] = "download\n";
        if (!write_all(line, command, sizeof command - 1))
            fail("cannot write the download command");
        dwn_take_echo(line, device_timing{});
        if (!send_header(line, "conf", 904))
            fail("configuration header refused");
        timed_packets(line, 15);
        if (!send_packet(line, data_packet(4, 0x11)) || !send_header(line, "rules", 840))
            fail("configuration end or rules header refused");
        timed_packets(line, 14);
        dwn_finish_packet finish{};
        dwn_build_finish(finish);
        if (!send_whole(line, finish))
            fail("finish packet refused");
    }
    stop_floor(floor);
    return ratios;
}

// ---- Record lines ----

// Takes the emulator on `port` into its loader, as the firmware update
// does; the loader's line.
serial_port enter_loader(int port)
{
    {
        serial_port line = open_or_fail(port);
        static const char reset[] = "reset\n";
        std::array<uint8_t, 32> echo{};
        if (!write_all(line, reset, sizeof reset - 1))
            fail("cannot write reset");
        port_fault fault{};
        line.read(echo.data(), 32, 50, fault);
    }
    serial_port line = open_or_fail(port);
    const unsigned char sync = 0x16;
    static const char identifier[] = "BrNdBx1.0";
    if (!read_expect(line, 0x05, 20000) || !write_all(line, &sync, 1) || !read_expect(line, 0x06, 20000) ||
        !write_all(line, identifier, sizeof identifier - 1) || !read_expect(line, 0x06, 5000))
        fail("the loader did not answer");
    return line;
}

std::vector<double> record_blocks(serial_port &loader, int blocks, size_t data_bytes, std::vector<double> &host_us,
                                  std::vector<double> &floor_us)
{
    floor_line floor = start_floor(floor_kind::record, SPEED);
    std::vector<double> ratios;
    for (int i = 0; i < blocks; ++i) {
        std::string line =
            hex_record(static_cast<uint16_t>(i * data_bytes), data_bytes, static_cast<uint8_t>(i)) + "\r";
        auto start = bench_clock::now();
        if (!write_all(loader, line.data(), line.size()) || !read_expect(loader, 0x06, 100))
            fail("a record line was not accepted");
        double host = micros_since(start);
        double raw = floor_exchange(floor, reinterpret_cast<const uint8_t *>(line.data()), line.size());
        if (raw < 0)
            fail("the floor did not answer");
        host_us.push_back(host);
        floor_us.push_back(raw);
        ratios.push_back(host / raw);
    }
    stop_floor(floor);
    return ratios;
}

// ---- Whole dialogues on a paced line ----

struct line_figure {
    std::vector<double> ratios;
    std::vector<double> machine;
    std::vector<double> measured_us;
    dialogue_limit last_limit;
};

void fill_rules(session &work)
{
    rule_records &table = work.rule_table;
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = rule_entry{};
        table[i].type = 53;
        table[i].flags = 4;
        table[i].line = static_cast<int16_t>(i + 1);
        std::snprintf(reinterpret_cast<char *>(table[i].cells), 6, "AB%03zu", i);
    }
    work.config.rule_count = 30;
    work.config.implicit_action = 0x70;
    work.config_processed = true;
    work.rules_processed = true;
}

line_figure download_blocks(int blocks, const char *port_name)
{
    line_figure figure;
    session work;
    fill_rules(work);
    for (int i = 0; i < blocks; ++i) {
        if (!connect_port(work.port, work.timing, port_name, SPEED).succeeded)
            fail("cannot connect to the paced emulator");
        io_log.clear();
        work.port->watch(log_io);
        std::array<char, 1> no_arguments{};
        command_words words(no_arguments.data());
        auto start = bench_clock::now();
        download_command(work, words);
        double measured = micros_since(start);
        dialogue_limit limit = limit_of(io_log);
        figure.ratios.push_back(measured / limit.total());
        figure.measured_us.push_back(measured);
        figure.last_limit = limit;
        figure.machine.push_back(machine_floor(io_log, MACHINE_SAMPLE_US));
    }
    return figure;
}

// The firmware file goes when the benchmark ends, however it ends (fail()
// exits); only the process that made it removes it, not a forked child.
std::string firmware_file_made;
pid_t firmware_file_owner = 0;

void remove_firmware_file()
{
    if (!firmware_file_made.empty() && getpid() == firmware_file_owner)
        unlink(firmware_file_made.c_str());
}

std::string write_firmware_file(int kib)
{
    char path[] = "/tmp/brindlebench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        fail("cannot make the firmware file");
    firmware_file_made = path;
    firmware_file_owner = getpid();
    std::atexit(remove_firmware_file);
    std::string text;
    const int records = kib * 1024 / 128;
    for (int i = 0; i < records; ++i)
        text += hex_record(static_cast<uint16_t>(i * 128), 128, static_cast<uint8_t>(i)) + "\n";
    text += ":00000001FF\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
    return path;
}

// `boot_ms`: the device's boot after "reset" (0: announced at the reopen).
line_figure firmware_blocks(int blocks, const char *port_name, const std::string &file, int boot_ms = 0)
{
    line_figure figure;
    firmware_settings settings;
    settings.io_watcher = log_io;
    std::FILE *enter = std::tmpfile();
    for (int i = 0; i < blocks; ++i) {
        std::freopen(nullptr, "w+", enter);
        std::fputs("\n", enter);
        std::rewind(enter);
        con_in = enter;
        io_log.clear();
        auto start = bench_clock::now();
        const firmware_result result = update_firmware(port_name, file.c_str(), settings);
        double measured = micros_since(start);
        if (result != FIRMWARE_OK)
            fail("the firmware update failed");
        for (const port_io_report &io : io_log)
            if (io.is_read && io.timeout_ms == 100 && io.size == 1 && io.moved == 0)
                fail("a record line timed out");
        dialogue_limit limit = limit_of(io_log);
        if (boot_ms > 0)
            add_boot(limit, io_log, boot_ms * 1000.0);
        figure.ratios.push_back(measured / limit.total());
        figure.measured_us.push_back(measured);
        figure.last_limit = limit;
        figure.machine.push_back(machine_floor(io_log, MACHINE_SAMPLE_US));
    }
    std::fclose(enter);
    return figure;
}

// ---- The same dialogues through ser2net ----

// What the ser2net rows have running, stopped at every ending (fail()
// exits) by the process that started it, not by a forked child.
ser2net_server *server_running = nullptr;
sim_child *device_running = nullptr;
pid_t site_owner = 0;

void stop_site()
{
    if (getpid() != site_owner)
        return;
    if (server_running != nullptr)
        stop_ser2net(*server_running);
    if (device_running != nullptr)
        stop_sim(*device_running);
    server_running = nullptr;
    device_running = nullptr;
}

struct ser2net_figures {
    line_figure download;
    line_figure update;
};

// The download and the firmware update as a network port through ser2net,
// which holds one end of a pseudo-terminal pair; the emulator plays the
// device at the other end, in line-speed mode, as at the end of a wire (its
// own pseudo-terminal would wait for the host to reopen its side before
// the loader, which ser2net hides; on the wire it boots its loader by
// itself, and the boot counts to the limit). nullopt, with `why`, when
// ser2net cannot be started.
std::optional<ser2net_figures> through_ser2net(const options &opt, ser2net_chardelay chardelay, int download_count,
                                               int firmware_count, const std::string &file, std::string &why)
{
    static bool ending_registered = false;
    if (!ending_registered) {
        site_owner = getpid();
        std::atexit(stop_site);
        ending_registered = true;
    }
    pty_pair pair;
    if (!pair.ready())
        fail("cannot make a pair of pseudo-terminals");
    sim_child device = start_sim(opt.sim, {"--device", pair.device_path(), "--line-speed", "--fw-prompt-delay", "0",
                                           "--boot-delay", std::to_string(WIRE_BOOT_MS)});
    device_running = &device;
    if (device.pid <= 0 || device.slave.empty())
        fail("the emulator did not start on the pair");
    ser2net_server server = start_ser2net(opt.ser2net, pair.host_path(), chardelay, why);
    if (server.pid <= 0) {
        stop_site();
        return std::nullopt;
    }
    server_running = &server;
    std::array<char, 64> name{};
    std::snprintf(name.data(), name.size(), "rfc2217://127.0.0.1:%u", static_cast<unsigned>(server.port));
    ser2net_figures figures;
    figures.download = download_blocks(download_count, name.data());
    figures.update = firmware_blocks(firmware_count, name.data(), file, WIRE_BOOT_MS);
    stop_site();
    return figures;
}

// ---- A whole session of the real program ----

struct session_figures {
    long peak_rss_kib = -1;
    long own_allocations = -1;
    long all_allocations = -1;
};

// A whole session; with `trace` the program records the wire in a file
// of its own (removed after).
session_figures whole_session(const options &opt, const std::string &firmware_file, bool trace = false)
{
    session_figures figures;
    sim_child sim = start_sim(opt.sim, {});
    if (sim.pid <= 0)
        fail("the emulator did not start");
    char report[] = "/tmp/brindlebench-alloc-XXXXXX";
    int report_fd = mkstemp(report);
    close(report_fd);
    const std::string script = "configure " + opt.examples + "/station.cfg\nrules " + opt.examples +
                               "/station.rul\nconnect 1\ndownload\nfirmware 1 " + firmware_file +
                               "\ny\n\nconnect 1\nserialtest 2\ndisconnect\nexit\n";
    char input[] = "/tmp/brindlebench-input-XXXXXX";
    int input_fd = mkstemp(input);
    (void)!write(input_fd, script.data(), script.size());
    lseek(input_fd, 0, SEEK_SET);

    std::vector<std::string> env_text{"BRINDLE_COM1=" + sim.slave, "LD_PRELOAD=" + opt.shim,
                                      std::string("BRINDLE_ALLOC_REPORT=") + report};
    std::vector<char *> env;
    for (std::string &e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    char trace_path[] = "/tmp/brindlebench-trace-XXXXXX";
    if (trace)
        close(mkstemp(trace_path));
    std::vector<std::string> args{opt.host};
    if (trace) {
        args.push_back("--trace");
        args.push_back(trace_path);
    }
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input_fd, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, opt.host.c_str(), &actions, nullptr, argv.data(), env.data()) == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        figures.peak_rss_kib = usage.ru_maxrss;
        if (std::FILE *counts = std::fopen(report, "r")) {
            if (std::fscanf(counts, "own %ld all %ld", &figures.own_allocations, &figures.all_allocations) != 2)
                figures.own_allocations = figures.all_allocations = -1;
            std::fclose(counts);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    close(input_fd);
    unlink(input);
    unlink(report);
    if (trace)
        unlink(trace_path);
    stop_sim(sim);
    return figures;
}

void print_exchange_row(const char *label, const std::vector<double> &ratios, const std::vector<double> &host,
                        const std::vector<double> &floor)
{
    summary r = summarise(ratios);
    std::printf("%-*s %7.3f %7.3f %7.3f %6zu   host %8.2f ms, floor %8.2f ms\n", LABEL, label, r.median, r.p10, r.p90,
                r.count, summarise(host).median / 1000.0, summarise(floor).median / 1000.0);
}

void print_line_row(const char *label, const line_figure &figure)
{
    summary r = summarise(figure.ratios);
    std::printf("%-*s %7.3f %7.3f %7.3f %6zu   measured %8.1f ms, limit %8.1f ms, machine floor %.3f\n", LABEL, label,
                r.median, r.p10, r.p90, r.count, summarise(figure.measured_us).median / 1000.0,
                figure.last_limit.total() / 1000.0, summarise(figure.machine).median);
    std::printf("%-*s wire %.1f ms; prescribed waits:", LABEL, "", figure.last_limit.wire_us / 1000.0);
    for (const auto &[prescribed, measured] : figure.last_limit.windows)
        std::printf(" %.0f (%.1f)", prescribed / 1000.0, measured / 1000.0);
    std::printf(" ms\n");
}

void print_figure(const char *name, const std::vector<double> &ratios, const std::vector<double> &machine = {})
{
    summary r = summarise(ratios);
    std::printf("%s: %.3f (p10 %.3f, p90 %.3f, %zu blocks", name, r.median, r.p10, r.p90, r.count);
    if (!machine.empty())
        std::printf("; machine floor %.3f", summarise(machine).median);
    std::printf(")\n");
}

// A ser2net row's median against the direct row's: the difference, and
// what it makes of the direct row's time.
void print_delta(const char *name, const std::vector<double> &through, const std::vector<double> &direct,
                 double allowance)
{
    const double via = summarise(through).median;
    const double own = summarise(direct).median;
    const double delta = via - own;
    std::printf("%s: %+.3f (%+.1f %% of the direct time", name, delta, own > 0 ? (via / own - 1.0) * 100.0 : 0.0);
    if (allowance > 0)
        std::printf("; %s %.2f", delta <= allowance && delta >= -allowance ? "within" : "beyond", allowance);
    std::printf(")\n");
}

options parse(int argc, char **argv)
{
    options opt;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        std::string value = argv[i + 1];
        if (name == "--sim")
            opt.sim = value;
        else if (name == "--host")
            opt.host = value;
        else if (name == "--shim")
            opt.shim = value;
        else if (name == "--examples")
            opt.examples = value;
        else if (name == "--ser2net")
            opt.ser2net = value;
        else if (name == "--blocks")
            opt.blocks = std::atoi(value.c_str());
        else if (name == "--firmware-kib")
            opt.firmware_kib = std::atoi(value.c_str());
        else
            fail("unknown option");
    }
    if (opt.sim.empty() || opt.host.empty() || opt.shim.empty() || opt.examples.empty() || opt.blocks < 1)
        fail("usage: brindlebench --sim PATH --host PATH --shim PATH --examples DIR [--blocks N] [--firmware-kib N]"
             " [--ser2net PATH]");
    return opt;
}

} // namespace

int main(int argc, char **argv)
{
    const options opt = parse(argc, argv);
    con_out = std::fopen("/dev/null", "w");
    if (con_out == nullptr)
        fail("cannot open /dev/null");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    sim_child packets = start_sim(opt.sim, {"--dl-wait", "60000"});
    sim_child records = start_sim(opt.sim, {"--fw-wait", "600000", "--fw-prompt-delay", "0"});
    sim_child paced = start_sim(opt.sim, {"--line-speed", "--fw-prompt-delay", "0"});
    map_port(1, packets);
    map_port(2, records);
    map_port(3, paced);
    const std::string firmware_file = write_firmware_file(opt.firmware_kib);

    // A firmware update takes the line 18 s: through ser2net, twice, a
    // third of the blocks keeps the run's length in bounds.
    const int ser2net_firmware_blocks = (opt.blocks + 2) / 3;
    std::printf(
        "Line speed %u; %d blocks a figure (the firmware updates through ser2net and traced %d, for the run's length); "
        "ratios: median, p10, p90\n\n",
        SPEED, opt.blocks, ser2net_firmware_blocks);
    std::printf("%-*s %7s %7s %7s %6s\n", LABEL, "exchange", "median", "p10", "p90", "blocks");

    std::vector<double> packet_host, packet_floor;
    std::vector<double> packet = packet_blocks(opt.blocks, packet_host, packet_floor);
    print_exchange_row("64-byte packet + ACK", packet, packet_host, packet_floor);

    std::vector<double> record_host, record_floor, short_host, short_floor;
    std::vector<double> record;
    {
        serial_port loader = enter_loader(2);
        record = record_blocks(loader, opt.blocks, 128, record_host, record_floor);
        print_exchange_row("268-byte record line + reply", record, record_host, record_floor);
        std::vector<double> short_record = record_blocks(loader, opt.blocks, 16, short_host, short_floor);
        print_exchange_row("44-byte record line + reply", short_record, short_host, short_floor);
    }

    line_figure download = download_blocks(opt.blocks, "COM3");
    print_line_row("download, 30 rules, line-speed", download);
    char label[64];
    std::snprintf(label, sizeof label, "firmware %d KiB, line-speed", opt.firmware_kib);
    line_figure update = firmware_blocks(opt.blocks, "COM3", firmware_file);
    print_line_row(label, update);

    // The same dialogues again with the record of the wire on: what
    // --trace costs.
    char trace_path[] = "/tmp/brindlebench-trace-XXXXXX";
    close(mkstemp(trace_path));
    if (trace_start(trace_path, "brindlebench", program_version) != trace_opening::opened)
        fail("cannot make the trace file");
    line_figure traced_download = download_blocks(opt.blocks, "COM3");
    print_line_row("download, 30 rules, line-speed, traced", traced_download);
    std::snprintf(label, sizeof label, "firmware %d KiB, line-speed, traced", opt.firmware_kib);
    line_figure traced_update = firmware_blocks(ser2net_firmware_blocks, "COM3", firmware_file);
    print_line_row(label, traced_update);
    trace_stop();
    unlink(trace_path);

    stop_sim(packets);
    stop_sim(records);
    stop_sim(paced);

    // Through ser2net: with chardelay off (what the utility itself costs)
    // and with ser2net's defaults (what an operator gets).
    std::string why;
    std::optional<ser2net_figures> quick =
        through_ser2net(opt, ser2net_chardelay::off, opt.blocks, ser2net_firmware_blocks, firmware_file, why);
    std::optional<ser2net_figures> held;
    if (quick) {
        print_line_row("download, 30 rules, ser2net (chardelay off)", quick->download);
        std::snprintf(label, sizeof label, "firmware %d KiB, ser2net (chardelay off)", opt.firmware_kib);
        print_line_row(label, quick->update);
        held = through_ser2net(opt, ser2net_chardelay::server_default, opt.blocks, ser2net_firmware_blocks,
                               firmware_file, why);
        if (held) {
            print_line_row("download, 30 rules, ser2net (defaults)", held->download);
            std::snprintf(label, sizeof label, "firmware %d KiB, ser2net (defaults)", opt.firmware_kib);
            print_line_row(label, held->update);
        } else {
            std::printf("ser2net rows with its defaults skipped: %s\n", why.c_str());
        }
    } else {
        std::printf("ser2net rows skipped: %s\n", why.c_str());
    }

    session_figures figures = whole_session(opt, firmware_file);
    std::printf("%-*s peak RSS %ld KiB; heap allocations from the program's code %ld (all callers %ld)\n", LABEL,
                "full session (brindlehost)", figures.peak_rss_kib, figures.own_allocations, figures.all_allocations);
    session_figures traced = whole_session(opt, firmware_file, true);
    std::printf("%-*s peak RSS %ld KiB; heap allocations from the program's code %ld (all callers %ld)\n\n", LABEL,
                "full session, --trace", traced.peak_rss_kib, traced.own_allocations, traced.all_allocations);
    remove_firmware_file();

    print_figure("packet_ratio", packet);
    print_figure("record_ratio", record);
    print_figure("download_line_ratio", download.ratios, download.machine);
    print_figure("firmware_line_ratio", update.ratios, update.machine);
    print_delta("download_traced_delta", traced_download.ratios, download.ratios, TRACE_ALLOWANCE);
    print_delta("firmware_traced_delta", traced_update.ratios, update.ratios, TRACE_ALLOWANCE);
    if (quick) {
        print_figure("download_ser2net_ratio", quick->download.ratios, quick->download.machine);
        print_delta("download_ser2net_delta", quick->download.ratios, download.ratios, SER2NET_ALLOWANCE);
        print_figure("firmware_ser2net_ratio", quick->update.ratios, quick->update.machine);
        print_delta("firmware_ser2net_delta", quick->update.ratios, update.ratios, SER2NET_ALLOWANCE);
    }
    if (held) {
        print_figure("download_ser2net_default_ratio", held->download.ratios, held->download.machine);
        print_delta("download_ser2net_default_delta", held->download.ratios, download.ratios, 0);
        print_figure("firmware_ser2net_default_ratio", held->update.ratios, held->update.machine);
        print_delta("firmware_ser2net_default_delta", held->update.ratios, update.ratios, 0);
    }
    std::printf("peak_rss_kib: %ld\n", figures.peak_rss_kib);
    std::printf("heap_allocations: %ld\n", figures.own_allocations);
    std::printf("heap_allocations_traced: %ld\n", traced.own_allocations);
    return 0;
}
