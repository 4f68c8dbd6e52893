// Runs the Windows build, brindlehost.exe, under Wine, with COM ports
// linked to brindlesim devices on pseudo-terminals.
//
// The Wine prefix (BRINDLE_WINE_PREFIX, in the build folder) is made once
// by the first test that needs it and shared by the later runs, since
// making one takes some ten seconds. Each test uses COM port numbers of
// its own, so test programs may run side by side.
//
// Windows writes standard output in text mode: every line feed comes out
// as CR LF. crlf() turns the Linux build's output into what the Windows
// build prints for the same session.
#pragma once

#include "tests/support/program_run.h"
#include "tests/support/sim_runner.h"

#include <string>
#include <vector>

// Why the Windows build cannot be run here (wine or the .exe absent), or
// "" when it can.
std::string wine_unavailable();

// Makes the shared prefix if it is not there yet; false (with a failure
// of the calling test) when that does not work.
bool wine_prefix_ready();

// The first step of every Windows test: skipped where the Windows build
// cannot run, failed when the prefix cannot be made.
#define REQUIRE_WINE()                                                                                                 \
    do {                                                                                                               \
        std::string why = wine_unavailable();                                                                          \
        if (!why.empty())                                                                                              \
            GTEST_SKIP() << why;                                                                                       \
        ASSERT_TRUE(wine_prefix_ready());                                                                              \
    } while (0)

// Runs brindlehost.exe with the input; `port` (2..20) is linked to the
// pseudo-terminal at `device_path` when that is not empty. With
// errors_joined its standard error is in the output as well.
program_result run_wine_host(const std::string &input, int port = 0, const std::string &device_path = "",
                             int timeout_seconds = 180, const std::vector<std::string> &options = {},
                             bool errors_joined = false);

// Starts brindlehost.exe with pipes on its standard input and output (see
// spawn_with_pipes); -1 when it cannot be started.
int spawn_wine_host(const std::vector<std::string> &options, int *in_fd, int *out_fd);

// Runs the Windows probe of the network socket (tests/wine/probe) with
// the arguments; a failure of the test when it was not built.
program_result run_net_probe(const std::vector<std::string> &args, int timeout_seconds = 60);

// Every LF becomes CR LF.
std::string crlf(const std::string &text);

// One session run by both builds, each against a device of its own
// started with the same options, the port given as COM<port> in the input.
struct twin_run {
    program_result native;
    program_result windows;
    std::string native_received;  // every byte the native run's device received
    std::string windows_received; // every byte the Windows run's device received
};

// With use_device false no device is started and no port is linked.
twin_run run_both(const std::string &input, int port, const std::vector<std::string> &options, bool use_device = true);
