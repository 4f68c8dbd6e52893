// --trace FILE: the record of the wire that the utility and the emulator
// keep, event by event, whatever ends the run.
#include "tests/support/process_io.h"
#include "tests/support/program_run.h"
#include "tests/support/sim_runner.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Every line after the header leads with the seconds since the start (or
// a dash for a signal's prepared line), or is a continuation of bytes.
void expect_trace_shape(const std::string &trace, const char *program)
{
    const std::vector<std::string> lines = lines_of(trace);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string("# ") + program +
                                                      " Version [0-9.]+[a-z]? trace; the run began at monotonic "
                                                      "[0-9]+\\.[0-9]{6} s")))
        << lines[0];
    double last = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, std::regex(" *([0-9]+\\.[0-9]{4}) .+"))) {
            const double at = std::stod(m[1]);
            EXPECT_GE(at, last) << "times never go back: " << lines[i];
            last = at;
        } else {
            EXPECT_TRUE(
                std::regex_match(lines[i], std::regex(" {10}( [0-9a-f]{2})+  \\|.*\\|| {9}- a signal ends the run|"
                                                      " {9}- lost [0-9]+ events? of this trace in all|"
                                                      " {10} \\.\\.\\. and [0-9]+ bytes more")))
                << lines[i];
        }
    }
}

// A named pipe whose read end the test holds, so that a writer may open
// it, with the smallest room the system allows: a few events fill it.
class held_pipe {
  public:
    explicit held_pipe(const std::string &path)
    {
        if (mkfifo(path.c_str(), 0600) == 0)
            fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0 && fcntl(fd_, F_SETPIPE_SZ, 4096) < 0)
            close_end();
    }
    ~held_pipe() { close_end(); }
    held_pipe(const held_pipe &) = delete;
    held_pipe &operator=(const held_pipe &) = delete;

    bool ready() const { return fd_ >= 0; }
    void close_end()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    int fd() const { return fd_; }

    // What the pipe holds now.
    std::string drain()
    {
        std::string text;
        char chunk[4096];
        for (ssize_t n; (n = read(fd_, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<size_t>(n));
        return text;
    }

    // What arrives until every writer has closed the pipe (or the limit).
    std::string read_to_end(std::chrono::seconds limit)
    {
        std::string text;
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < give_up) {
            pollfd watch{fd_, POLLIN, 0};
            if (poll(&watch, 1, 100) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n == 0)
                break;
            if (n > 0)
                text.append(chunk, static_cast<size_t>(n));
        }
        return text;
    }

  private:
    int fd_ = -1;
};

TEST(Trace, BothEndsRecordTheVersionDialogueByteForByte)
{
    temp_folder dir;
    const std::string sim_trace = dir.file("sim.trace");
    sim_device device({"--trace", sim_trace});
    ASSERT_TRUE(device.started());
    const std::string host_trace = dir.file("host.trace");
    const program_result run =
        run_program(BRINDLEHOST_PATH, {"--trace", host_trace, "-e", "connect 1"}, "", {device.env(1)});
    EXPECT_EQ(run.output, "Connecting at 19200...\n\aConnected at 19200\n");
    EXPECT_EQ(run.status, 0);
    device.stop();

    const std::string host = read_file(host_trace);
    expect_trace_shape(host, "brindlehost");
    EXPECT_TRUE(std::regex_search(
        host, std::regex("\\d open COM1 \\(" + device.slave_path() + "\\) at 19200: 8N1, no flow control\n")))
        << host;
    // The bytes before their time on the wire, which follows once they are out.
    EXPECT_TRUE(std::regex_search(host, std::regex("\\d write 10: 03 0a 76 65 72 73 69 6f 6e 0a  \\|..version.\\|\n"
                                                   " +[0-9.]+ wrote 10 in [0-9.]+ ms\n")))
        << host;
    EXPECT_TRUE(
        std::regex_search(host, std::regex("read up to 200 within 2010 ms: [0-9]+ after [0-9.]+ ms: .*Brindlebox")))
        << host;
    EXPECT_TRUE(std::regex_search(host, std::regex("read up to [0-9]+ within [0-9]+ ms: timed out after [0-9.]+ ms\n")))
        << host;
    EXPECT_TRUE(std::regex_search(host, std::regex("\\d close COM1\n[\\s\\S]*\\d end, exit status 0\n$"))) << host;

    const std::string sim = read_file(sim_trace);
    expect_trace_shape(sim, "brindlesim");
    EXPECT_NE(sim.find("received 10: 03 0a 76 65 72 73 69 6f 6e 0a  |..version.|\n"), std::string::npos) << sim;
    EXPECT_NE(sim.find(" sent "), std::string::npos) << sim;

    // The two runs lie side by side: the emulator began first.
    std::smatch host_start, sim_start;
    const std::regex start("monotonic ([0-9.]+) s");
    ASSERT_TRUE(std::regex_search(host, host_start, start));
    ASSERT_TRUE(std::regex_search(sim, sim_start, start));
    EXPECT_LT(std::stod(sim_start[1]), std::stod(host_start[1]));
}

TEST(Trace, AFileThatCannotBeMadeRefusesTheRunBeforeAnything)
{
    sim_device device;
    ASSERT_TRUE(device.started());
    temp_folder dir;
    const program_result run = run_shell("BRINDLE_COM1=" + device.slave_path() + " " + BRINDLEHOST_PATH + " --trace " +
                                         dir.file("no/such/folder") + " -e 'connect 1'");
    EXPECT_EQ(run.output, "brindlehost: cannot create the trace file " + dir.file("no/such/folder") +
                              ": No such file or directory\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(device.received(), "") << "nothing ran";

    const program_result bare = run_shell(std::string(BRINDLEHOST_PATH) + " --trace");
    EXPECT_EQ(bare.output, "brindlehost: option needs a file: --trace (see brindlehost --help)\n");
    EXPECT_EQ(bare.status, 2);

    const program_result sim = run_shell(std::string(BRINDLESIM_PATH) + " --trace " + dir.file("no/such/folder"));
    EXPECT_EQ(sim.output, "brindlesim: cannot create the trace file " + dir.file("no/such/folder") +
                              ": No such file or directory\n");
    EXPECT_EQ(sim.status, 2);
}

TEST(Trace, TheFatalPathAndTheEmulatorsVanishingAreRecordedToTheirEnd)
{
    temp_folder dir;
    sim_device device({"--vanish", "--trace", dir.file("sim.trace")});
    ASSERT_TRUE(device.started());
    const program_result run =
        run_program(BRINDLEHOST_PATH, {"--trace", dir.file("host.trace"), "-e", "connect 1"}, "", {device.env(1)});
    EXPECT_NE(run.status, 0);
    const std::string host = read_file(dir.file("host.trace"));
    expect_trace_shape(host, "brindlehost");
    EXPECT_TRUE(std::regex_search(host, std::regex("read up to 200 within 2010 ms failed after [0-9.]+ ms \\(.+\\)")))
        << host;
    EXPECT_TRUE(std::regex_search(host, std::regex("\\d final fault, return code 26, system error code [0-9-]+\n"
                                                   "[\\s\\S]*\\d pause of 5 s before the abnormal end\n"
                                                   "[\\s\\S]*\\d abnormal end\n$")))
        << host;
    const std::string sim = read_file(dir.file("sim.trace"));
    EXPECT_TRUE(std::regex_search(sim, std::regex("received 10: 03 0a 76 65 72 73 69 6f 6e 0a  \\|..version.\\|\n"
                                                  "[\\s\\S]*\\d vanishes: the line hangs up\n$")))
        << sim;
}

TEST(Trace, ASignalThatEndsTheRunIsItsLastLine)
{
    for (int signal_number : {SIGTERM, SIGQUIT, SIGUSR1}) {
        SCOPED_TRACE(signal_number);
        sim_device device;
        ASSERT_TRUE(device.started());
        temp_folder dir;
        const std::string trace = dir.file("host.trace");
        int in = -1;
        int out = -1;
        const pid_t pid = spawn_with_pipes(BRINDLEHOST_PATH, {"--trace", trace}, {device.env(1)}, &in, &out);
        ASSERT_GT(pid, 0);
        const std::string connect = "connect 1\n";
        ASSERT_EQ(write(in, connect.data(), connect.size()), static_cast<ssize_t>(connect.size()));
        // Wait (boundedly) until the connection stands, then end the run.
        for (int i = 0; i < 500 && read_file(trace).find("read up to 200") == std::string::npos; ++i)
            std::this_thread::sleep_for(10ms);
        kill(pid, signal_number);
        int status = 0;
        waitpid(pid, &status, 0);
        close(in);
        close(out);
        EXPECT_TRUE(WIFSIGNALED(status));
        const std::string text = read_file(trace);
        expect_trace_shape(text, "brindlehost");
        EXPECT_TRUE(text.ends_with("\n         - a signal ends the run\n")) << text;
        EXPECT_NE(text.find(" open COM1 "), std::string::npos) << text;
    }
}

// A pipe nobody reads would hold the program before its first command
// (opening it waits for a reader): both programs refuse it at once.
TEST(Trace, APipeThatNobodyReadsIsRefusedAtTheStart)
{
    sim_device device;
    ASSERT_TRUE(device.started());
    temp_folder dir;
    const std::string fifo = dir.file("f");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string refusal = " is a pipe that nobody reads (start its reader first)\n";
    const program_result host = run_shell("BRINDLE_COM1=" + device.slave_path() + " " + BRINDLEHOST_PATH + " --trace " +
                                              fifo + " -e 'connect 1' 2>&1",
                                          20);
    EXPECT_EQ(host.output, "brindlehost: the trace file " + fifo + refusal);
    EXPECT_EQ(host.status, 2);
    EXPECT_EQ(device.received(), "") << "nothing ran";

    const program_result sim = run_shell(std::string(BRINDLESIM_PATH) + " --trace " + fifo + " 2>&1", 20);
    EXPECT_EQ(sim.output, "brindlesim: the trace file " + fifo + refusal);
    EXPECT_EQ(sim.status, 2);
}

// Both records on pipes whose readers stop reading: the update goes on at
// its own pace. The host's record is read again once the update is under
// way: it says how many events were lost where it resumes and in all, its
// lines whole, and standard error says it as the run ends.
TEST(Trace, AReaderThatStopsReadingHoldsUpNoFirmwareUpdate)
{
    temp_folder dir;
    held_pipe sim_trace(dir.file("sim.fifo")); // never read
    held_pipe host_trace(dir.file("host.fifo"));
    ASSERT_TRUE(sim_trace.ready() && host_trace.ready());
    sim_device device({"--trace", dir.file("sim.fifo")});
    ASSERT_TRUE(device.started());

    constexpr long RECORDS_BEFORE_READING = 20; // of 65, long after the pipe is full
    std::atomic<bool> under_way{false};
    std::string host_text;
    std::thread reader([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < give_up) {
            const std::string received = device.received_so_far();
            if (std::count(received.begin(), received.end(), ':') >= RECORDS_BEFORE_READING) {
                under_way = true;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        host_text = host_trace.read_to_end(std::chrono::seconds(120));
    });
    const std::string firmware = std::string(BRINDLE_SOURCE_DIR) + "/examples/firmware.hex";
    const program_result run =
        run_shell("BRINDLE_COM1=" + device.slave_path() + " " + BRINDLEHOST_PATH + " -y --trace " +
                      dir.file("host.fifo") + " -e " + shell_quoted("firmware 1 " + firmware) + " 2>&1",
                  180);
    reader.join();
    EXPECT_TRUE(under_way) << "the update stood still with its record's pipe full";
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\a\aFirmware update succeeded!\n"), std::string::npos) << run.output;
    std::smatch told;
    ASSERT_TRUE(std::regex_search(run.output, told,
                                  std::regex("\nbrindlehost: the trace (.+) lost ([0-9]+) events \\(it took no more "
                                             "without waiting\\)\n$")))
        << run.output;
    EXPECT_EQ(told[1].str(), dir.file("host.fifo"));

    expect_trace_shape(host_text, "brindlehost");
    EXPECT_TRUE(std::regex_search(host_text, std::regex("\\d lost [0-9]+ events? here: the trace took no more "
                                                        "without waiting\n +[0-9.]+ [a-z]")))
        << host_text;
    EXPECT_TRUE(host_text.ends_with(" lost " + told[2].str() + " events of this trace in all\n")) << host_text;
    EXPECT_EQ(device.stop(), 0) << "the emulator ended with its record's pipe full";
}

// The emulator's record loses its reader: the emulator plays on (no
// SIGPIPE ends it) and ends as it was asked to.
TEST(Trace, TheEmulatorOutlivesItsRecordsReader)
{
    temp_folder dir;
    held_pipe trace(dir.file("sim.fifo"));
    ASSERT_TRUE(trace.ready());
    sim_device device({"--trace", dir.file("sim.fifo")});
    ASSERT_TRUE(device.started());
    trace.close_end();
    const program_result run = run_program(BRINDLEHOST_PATH, {"-e", "connect 1"}, "", {device.env(1)});
    EXPECT_EQ(run.output, "Connecting at 19200...\n\aConnected at 19200\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(device.stop(), 0);
}

// Events lost, then a signal ends the run: the signal's lines count them
// and so does standard error, as the run ends.
TEST(Trace, ASignalAfterLostEventsCountsThem)
{
    sim_device device;
    ASSERT_TRUE(device.started());
    temp_folder dir;
    const std::string fifo = dir.file("host.fifo");
    held_pipe trace(fifo);
    ASSERT_TRUE(trace.ready());
    const std::string errors = dir.file("errors");
    int in = -1;
    int out = -1;
    const pid_t pid =
        spawn_with_pipes("/bin/sh", {"-c", "exec \"$0\" --trace \"$1\" 2>\"$2\"", BRINDLEHOST_PATH, fifo, errors},
                         {device.env(1)}, &in, &out);
    ASSERT_GT(pid, 0);
    std::string shown;
    for (int i = 0; i < 100 && shown.find("Command> ") == std::string::npos && read_available(out, 100, shown); ++i) {
    }
    EXPECT_TRUE(trace.drain().starts_with("# brindlehost ")) << "the header went out";
    // The pipe filled to the brim by another writer: the connect's events
    // find no room.
    const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    const std::string block(4096, '#');
    size_t filled = 0;
    for (ssize_t n; (n = write(filler, block.data(), block.size())) > 0;)
        filled += static_cast<size_t>(n);
    close(filler);
    const std::string connect = "connect 1\n";
    ASSERT_EQ(write(in, connect.data(), connect.size()), static_cast<ssize_t>(connect.size()));
    for (int i = 0; i < 100 && shown.find("Connected at 19200") == std::string::npos && read_available(out, 100, shown);
         ++i) {
    }
    EXPECT_NE(shown.find("Connected at 19200"), std::string::npos) << shown;
    EXPECT_EQ(trace.drain(), std::string(filled, '#')) << "nothing of the connect went out";
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    if (kill(pid, SIGKILL) == 0) {
        ADD_FAILURE() << "the run outlived its signal";
        waitpid(pid, &status, 0);
    }
    close(in);
    close(out);
    std::smatch lost;
    const std::string ending = trace.drain();
    ASSERT_TRUE(std::regex_match(ending, lost,
                                 std::regex(" {9}- lost ([0-9]+) events of this trace in all\n"
                                            " {9}- a signal ends the run\n")))
        << ending;
    EXPECT_GE(std::stoi(lost[1]), 5) << "the open, reads, write and purge of the connect";
    EXPECT_EQ(read_file(errors), "brindlehost: the trace " + fifo + " lost " + lost[1].str() +
                                     " events (it took no more without waiting)\n");
}

// A full disk takes no event: the run does its work and says what the
// record lost; the status is the work's.
TEST(Trace, AFullDiskLosesTheRecordAndSaysSo)
{
    sim_device device;
    ASSERT_TRUE(device.started());
    const program_result run = run_shell("BRINDLE_COM1=" + device.slave_path() + " " + BRINDLEHOST_PATH +
                                         " --trace /dev/full -e 'connect 1' 2>&1");
    EXPECT_TRUE(std::regex_match(run.output, std::regex("Connecting at 19200\\.\\.\\.\n\aConnected at 19200\n"
                                                        "brindlehost: the trace /dev/full lost [0-9]+ events \\(it "
                                                        "took no more without waiting\\)\n")))
        << run.output;
    EXPECT_EQ(run.status, 0);
}

// One file given to two runs: the second is refused and the first one's
// record stays whole, whichever program comes second. Devices hold no
// record that could be spoiled: /dev/null serves any number of runs.
TEST(Trace, AFileAnotherRunTracesToIsRefused)
{
    temp_folder dir;
    const std::string shared = dir.file("shared.trace");
    {
        sim_device device({"--trace", shared});
        ASSERT_TRUE(device.started());
        const program_result run = run_shell("BRINDLE_COM1=" + device.slave_path() + " " + BRINDLEHOST_PATH +
                                             " --trace " + shared + " -e 'connect 1' 2>&1");
        EXPECT_EQ(run.output, "brindlehost: the trace file " + shared +
                                  " is held by another run for its trace (give each its own file)\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(device.received(), "") << "nothing ran";
        const std::string sim = read_file(shared);
        expect_trace_shape(sim, "brindlesim");
        EXPECT_TRUE(sim.ends_with(" stopped\n")) << sim;
    }
    {
        int in = -1;
        int out = -1;
        const pid_t host = spawn_with_pipes(BRINDLEHOST_PATH, {"--trace", shared}, {}, &in, &out);
        ASSERT_GT(host, 0);
        // The prompt stands once the record is open.
        char first = 0;
        EXPECT_EQ(read(out, &first, 1), 1);
        const program_result sim = run_shell(std::string(BRINDLESIM_PATH) + " --trace " + shared + " 2>&1", 20);
        EXPECT_EQ(sim.output, "brindlesim: the trace file " + shared +
                                  " is held by another run for its trace (give each its own file)\n");
        EXPECT_EQ(sim.status, 2);
        close(in);
        close(out);
        int status = 0;
        waitpid(host, &status, 0);
        const std::string text = read_file(shared);
        expect_trace_shape(text, "brindlehost");
        EXPECT_TRUE(std::regex_search(text, std::regex(" end, exit status [0-9]+\n$"))) << text;
    }
    sim_device device({"--trace", "/dev/null"});
    ASSERT_TRUE(device.started());
    const program_result run =
        run_program(BRINDLEHOST_PATH, {"--trace", "/dev/null", "-e", "connect 1"}, "", {device.env(1)});
    EXPECT_EQ(run.output, "Connecting at 19200...\n\aConnected at 19200\n");
    EXPECT_EQ(run.status, 0);
}

// The bytes of every write event of a record, in order.
std::string written_bytes(const std::string &trace)
{
    std::string bytes;
    bool in_write = false;
    const std::regex event(" *[0-9]+\\.[0-9]{4} (write [0-9]+: )?(.*)");
    const std::regex hex(" ([0-9a-f]{2})");
    for (const std::string &line : lines_of(trace)) {
        std::smatch m;
        std::string shown;
        if (std::regex_match(line, m, event)) {
            in_write = m[1].matched;
            shown = " " + m[2].str();
        } else if (line.starts_with("          ")) {
            shown = line;
        }
        if (!in_write)
            continue;
        shown = shown.substr(0, shown.find("  |"));
        for (std::sregex_iterator at(shown.begin(), shown.end(), hex), end; at != end; ++at)
            bytes += static_cast<char>(std::stoi((*at)[1], nullptr, 16));
    }
    return bytes;
}

// A download's packet is 0.13 s on the wire at 4800 bit/s. A signal that
// no handler sees ends the run while one is under way: every byte the
// device has received is in the record all the same.
TEST(Trace, AWriteIsRecordedBeforeItsTimeOnTheWire)
{
    sim_device device;
    ASSERT_TRUE(device.started());
    temp_folder dir;
    const std::string trace = dir.file("host.trace");
    int in = -1;
    int out = -1;
    const pid_t pid =
        spawn_with_pipes(BRINDLEHOST_PATH, {"-y", "--trace", trace, "-e", "connect 1 4800", "-e", "download"},
                         {device.env(1)}, &in, &out);
    ASSERT_GT(pid, 0);
    // Killed as the first packet of the image arrives (the first after
    // the download's header).
    const auto packet_arrived = [&device] {
        const std::string received = device.received_so_far();
        const size_t command = received.find("download\n");
        return command != std::string::npos && received.size() > command + 9 + 21;
    };
    for (int i = 0; i < 10000 && !packet_arrived(); ++i)
        std::this_thread::sleep_for(1ms);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(in);
    close(out);
    const std::string received = device.received();
    ASSERT_NE(received.find("download\n"), std::string::npos) << received;
    const std::string text = read_file(trace);
    expect_trace_shape(text, "brindlehost");
    const std::string written = written_bytes(text);
    EXPECT_TRUE(written.starts_with(received))
        << "received " << received.size() << " bytes, the record shows " << written.size() << "\n"
        << text;
}

} // namespace
