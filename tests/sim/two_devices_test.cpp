// Two emulated devices in one process, side by side, each on a line of
// its own: what a host sends reaches its own device alone, and each device
// answers by its own options and from its own state (a line half typed on
// one survives a whole command run on the other).
#include "sim/emulated_device.h"
#include "sim/line.h"
#include "sim/sim_options.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A line in memory: a socket pair, the device at one end, the test as the
// host at the other. The host's close is the line's end.
class socket_line final : public sim_line {
  public:
    socket_line()
    {
        std::array<int, 2> ends{-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) == 0) {
            device_ = ends[0];
            host_ = ends[1];
            fcntl(device_, F_SETFL, fcntl(device_, F_GETFL) | O_NONBLOCK);
        }
    }
    ~socket_line() override
    {
        hang_up();
        if (device_ >= 0)
            close(device_);
    }

    bool made() const { return device_ >= 0; }
    int host() const { return host_; }
    void hang_up()
    {
        if (host_ >= 0)
            close(host_);
        host_ = -1;
    }

    int fd() const override { return device_; }
    const char *name() const override { return "socket"; }
    line_input read(unsigned char *buffer, size_t room) override
    {
        const ssize_t n = ::read(device_, buffer, room);
        if (n < 0)
            return {errno == EINTR || errno == EAGAIN ? line_event::nothing : line_event::gone, 0};
        if (n == 0)
            return {line_event::gone, 0};
        return {line_event::data, static_cast<size_t>(n)};
    }
    // Not a signal for a host that has gone: the device loses the bytes.
    ssize_t write(const unsigned char *bytes, size_t count) override
    {
        return ::send(device_, bytes, count, MSG_NOSIGNAL);
    }
    uint32_t speed() override { return 0; }
    bool sees_reopen() const override { return true; }
    bool switch_speed(uint32_t, line_waits &) override { return false; }
    void release() override {}

  private:
    int device_ = -1;
    int host_ = -1;
};

// A device on its own line, running in a thread of its own until its
// host hangs up.
class device_beside {
  public:
    device_beside(const sim_options &options, const std::string &record) : device_(line_, options, wait_mask())
    {
        recording_ = device_.link().record(record.c_str());
        thread_ = std::thread([this] { device_.run(); });
    }
    ~device_beside() { finish(); }

    bool ready() const { return line_.made() && recording_; }

    void send(const std::string &text) const
    {
        ASSERT_EQ(::write(line_.host(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // What the device sends up to and including `end`; whatever came
    // when that does not come within ten seconds.
    std::string receive_until(const std::string &end) const
    {
        std::string got;
        while (got.find(end) == std::string::npos) {
            pollfd watch{line_.host(), POLLIN, 0};
            if (poll(&watch, 1, 10000) <= 0)
                break;
            std::array<char, 256> bytes{};
            const ssize_t n = ::read(line_.host(), bytes.data(), bytes.size());
            if (n <= 0)
                break;
            got.append(bytes.data(), static_cast<size_t>(n));
        }
        return got;
    }

    // The host hangs up, and the device's run ends with its link.
    void finish()
    {
        line_.hang_up();
        if (thread_.joinable())
            thread_.join();
    }

  private:
    static sigset_t wait_mask()
    {
        sigset_t mask{};
        sigprocmask(SIG_SETMASK, nullptr, &mask);
        return mask;
    }

    socket_line line_;
    emulated_device device_;
    bool recording_ = false;
    std::thread thread_;
};

std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmulatorTwoDevices, EachAnswersItsOwnHostFromItsOwnState)
{
    temp_folder dir;
    sim_options first_options;
    first_options.interpreter.version_text = "1.11";
    sim_options second_options;
    second_options.interpreter.version_text = "2.22";
    second_options.interpreter.no_product = true;

    device_beside first(first_options, dir.file("first.rec"));
    device_beside second(second_options, dir.file("second.rec"));
    ASSERT_TRUE(first.ready());
    ASSERT_TRUE(second.ready());

    // The first device holds half a command (it has echoed it) while the
    // second forgets a partial line and runs a whole one; then the first's
    // line ends, and it runs its own command.
    const std::string prompt = "\r\nBrindl> ";
    first.send("vers");
    EXPECT_EQ(first.receive_until("vers"), "vers");
    second.send("\x03version\r");
    EXPECT_EQ(second.receive_until(prompt), "version\rAPRS Digipeater Version 2.22" + prompt);
    first.send("ion\r");
    EXPECT_EQ(first.receive_until(prompt), "ion\rBrindlebox APRS Digipeater Version 1.11" + prompt);

    // A command neither knows, to the second alone: it reaches the
    // second's record, not the first's.
    second.send("bogus\r");
    EXPECT_EQ(second.receive_until(prompt), "bogus\r?" + prompt);

    first.finish();
    second.finish();
    EXPECT_EQ(file_text(dir.file("first.rec")), "version\r");
    EXPECT_EQ(file_text(dir.file("second.rec")), "\x03version\rbogus\r");
}

} // namespace
