// The driver's low-latency setting while the port is held, and put back on
// every ending. A pseudo-terminal has no such setting, so this program
// plays the driver: its own ioctl stands in front of the system's for the
// serial-settings requests while a test lets it, and passes every other
// request on. Its state lies in shared memory, so that it outlives a child
// process that ends by a signal.
#include "serial/serial_port.h"
#include "tests/support/console_capture.h"
#include "tests/support/environment.h"
#include "tests/support/line_peer.h"
#include "tests/support/process_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/serial.h>
#include <new>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct fake_driver {
    int playing; // answers the serial-settings requests
    int refuses; // ... but refuses to change them
    int flags;
    int changes; // accepted TIOCSSERIAL requests
};

fake_driver *driver_state()
{
    static fake_driver *shared = [] {
        void *memory = mmap(nullptr, sizeof(fake_driver), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        return memory == MAP_FAILED ? nullptr : new (memory) fake_driver{};
    }();
    return shared;
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    fake_driver *driver = driver_state();
    if (driver != nullptr && driver->playing != 0 && (request == TIOCGSERIAL || request == TIOCSSERIAL)) {
        auto *info = static_cast<serial_struct *>(arg);
        if (request == TIOCGSERIAL) {
            *info = serial_struct{};
            info->flags = driver->flags;
            return 0;
        }
        if (driver->refuses != 0) {
            errno = EPERM;
            return -1;
        }
        driver->flags = info->flags;
        ++driver->changes;
        return 0;
    }
    return static_cast<int>(syscall(SYS_ioctl, fd, request, arg));
}

namespace {

constexpr int OTHER_FLAG = ASYNC_SPD_HI; // a setting of the driver's own, kept throughout

class LowLatency : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NE(driver, nullptr);
        ASSERT_TRUE(device.ready());
        com7.emplace(7, device.path());
    }
    void TearDown() override
    {
        port.reset();
        *driver = fake_driver{};
    }
    void play(int flags, bool refuses) { *driver = fake_driver{1, refuses ? 1 : 0, flags, 0}; }

    fake_driver *driver = driver_state();
    line_peer device;
    std::optional<port_mapping> com7;
    std::optional<serial_port> port;
};

TEST_F(LowLatency, SetWhileHeldAndPutBackAsItWasOnClose)
{
    struct row {
        const char *what;
        int before;
        bool refuses;
        int while_held;
        int changes; // by the open and the close together
    };
    const std::vector<row> rows = {
        {"ordinary driver", OTHER_FLAG, false, OTHER_FLAG | ASYNC_LOW_LATENCY, 2},
        {"at low latency already", OTHER_FLAG | ASYNC_LOW_LATENCY, false, OTHER_FLAG | ASYNC_LOW_LATENCY, 0},
        {"refuses the change", OTHER_FLAG, true, OTHER_FLAG, 0},
    };
    for (const row &r : rows) {
        play(r.before, r.refuses);
        port_fault fault;
        EXPECT_EQ(capture_output([&] { port = serial_port::open("COM7", 19200, fault); }), "") << r.what;
        ASSERT_TRUE(port.has_value()) << r.what << ": " << fault.text.data();
        EXPECT_EQ(driver->flags, r.while_held) << r.what;
        port.reset();
        EXPECT_EQ(driver->flags, r.before) << r.what;
        EXPECT_EQ(driver->changes, r.changes) << r.what;
    }
}

// A process that holds the port and ends without closing it: by exit, or
// by a signal, which still ends it as the signal does.
TEST_F(LowLatency, PutBackWhenTheProgramEndsHoldingThePort)
{
    struct row {
        const char *what;
        int signal_number; // 0: exit
    };
    const std::vector<row> rows = {{"exit", 0}, {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const row &r : rows) {
        play(OTHER_FLAG, false);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            release_port_at_endings();
            port_fault fault;
            port = serial_port::open("COM7", 19200, fault);
            if (!port || (driver->flags & ASYNC_LOW_LATENCY) == 0)
                _exit(3);
            if (r.signal_number != 0)
                raise(r.signal_number);
            std::exit(0);
        }
        const int status = wait_for_exit(child);
        if (r.signal_number == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << r.what << ": status " << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.signal_number) << r.what << ": status " << status;
        }
        EXPECT_EQ(driver->flags, OTHER_FLAG) << r.what;
        EXPECT_EQ(driver->changes, 2) << r.what;
    }
}

} // namespace
