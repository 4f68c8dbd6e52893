// --trace FILE: the record of the wire that the utility and the emulator
// keep, event by event, whatever ends the run.
#include "tests/support/program_run.h"
#include "tests/support/sim_runner.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <string>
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
                                                      " {10} \\.\\.\\. and [0-9]+ bytes more")))
                << lines[i];
        }
    }
}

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
    EXPECT_NE(host.find(" write 10 in "), std::string::npos) << host;
    EXPECT_NE(host.find(": 03 0a 76 65 72 73 69 6f 6e 0a  |..version.|\n"), std::string::npos) << host;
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

} // namespace
