// The program's end after a final fault, as the shell meets it after a
// command: the lines on standard error, the port closed before the pause,
// the pause, and an abnormal end. The pause here is shorter than the
// program's 5 s (which tests/commands/device_faults_test.cpp waits out).
#include "shell/final_fault.h"

#include "tests/support/device_lock.h"
#include "tests/support/line_peer.h"
#include "tests/support/process_io.h"
#include "tests/support/program_run.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(FinalFault, AFinalFaultEndsTheProgramWithThePortClosedBeforeThePause)
{
    constexpr int32_t pause_ms = 2000;
    line_peer device;
    const std::string errors = write_temp_file("final-fault-stderr", "");
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (std::freopen(errors.c_str(), "w", stderr) == nullptr)
            _exit(3);
        port_fault fault;
        std::optional<serial_port> port = serial_port::open(device.path().c_str(), 19200, fault);
        if (!port)
            _exit(4);
        set_port_fault(fault, READ_FAULT, 5, true, "\a\aError: could not read on COM port COM1: gone\n");
        end_after_final_fault(port, fault, pause_ms);
    }
    // Within the pause the device is free again; the program is still there.
    bool freed = false;
    for (int tries = 0; tries < 30 && !freed; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        freed = device_lock_free(device.path());
    }
    EXPECT_TRUE(freed);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "ended before its pause";
    status = wait_for_exit(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(pause_ms));
    EXPECT_EQ(read_file(errors), "\a\aError: could not read on COM port COM1: gone\n"
                                 "Return code 26, system error code 5\n");
}

} // namespace
