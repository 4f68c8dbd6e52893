// The serial port's system calls on POSIX (Linux): termios2 for every
// speed of the line speed table, flock and TIOCEXCL for exclusive use,
// poll with a monotonic deadline for the total time-outs.
//
// Port names: "COMn" stands for the path in the environment variable
// BRINDLE_COMn when it is set, else /dev/ttyS<n-1>.
//
// Capabilities: a device that answers the terminal settings query is
// reported with the capability words of an ordinary serial port; a path
// that is not a terminal fails the capability query itself (code -4,
// "could not get comm properties", with the system's reason).
//
// Writes: a write returns when its bytes have left the host. The driver's
// output queue is drained (TIOCOUTQ, then tcdrain's TCSBRK for the last
// bytes in the transmitter) within the write's time-out, and the write
// lasts at least the bytes' time on the wire at the line's speed, which a
// pseudo-terminal (whose queue always reads empty) would otherwise not.
//
// Release: while a port is held it carries the exclusive mark, the lock and
// (where the driver offers it) the low-latency setting. The mark and the
// setting belong to the tty, not to this process: a pseudo-terminal whose
// other side stays open, or a USB adapter's driver, would keep them after
// the program has gone. So they are undone on every ending the program
// sees: a close, exit, the fatal path and the signals that end it. The
// signal handler reaches the port only through an atomic descriptor and
// does nothing but ioctl, flock and close.
//
// <asm/termbits.h> and <termios.h> clash: only the former is used here.
#include "serial/port_platform.h"

#include "common/deadline.h"
#include "common/line_time.h"
#include "common/printable_name.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

int port_fd = -1;
int last_error = 0;
std::array<char, 256> device_path{};
std::array<char, 256> device_name{};
port_path_source device_source = port_path_source::default_path;
struct termios2 line_settings {};
port_timeouts installed_timeouts{0, 0, 1, 0, 10};

// The descriptor as the release sees it; whoever takes it out (a close or
// the signal handler) undoes what the open did. Lock-free, so that a
// signal handler may use it.
std::atomic<int> held_fd{-1};
// Whether this open switched the driver to low latency (and so must switch
// it back); a driver that was at low latency already is left as it was.
std::atomic<bool> latency_raised{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The signals that end the program by default and that a release precedes.
constexpr std::array<int, 3> ENDING_SIGNALS = {SIGINT, SIGTERM, SIGHUP};

// Capability words reported for a terminal device: every parameter, data
// size, stop bits 1 and 2, every parity, and the time-out kinds that this
// layer provides with poll.
constexpr uint32_t TTY_SETTABLE_PARAMS = PORT_SP_PARITY | PORT_SP_BAUD | PORT_SP_DATABITS | PORT_SP_STOPBITS |
                                         PORT_SP_HANDSHAKING | PORT_SP_PARITY_CHECK | PORT_SP_RLSD;
constexpr uint16_t TTY_SETTABLE_DATA = PORT_DATABITS_5 | PORT_DATABITS_6 | PORT_DATABITS_7 | PORT_DATABITS_8;
constexpr uint16_t TTY_SETTABLE_STOP_PARITY = PORT_STOPBITS_10 | PORT_STOPBITS_20 | PORT_PARITY_NONE | PORT_PARITY_ODD |
                                              PORT_PARITY_EVEN | PORT_PARITY_MARK | PORT_PARITY_SPACE;
constexpr uint32_t TTY_PROVIDER_CAPABILITIES = PORT_PCF_RTSCTS | PORT_PCF_PARITY_CHECK | PORT_PCF_XONXOFF |
                                               PORT_PCF_SETXCHAR | PORT_PCF_TOTALTIMEOUTS | PORT_PCF_INTTIMEOUTS;
// Nominal size of the capability record.
constexpr uint32_t CAPABILITY_RECORD_SIZE = 64;

// The speeds that have a constant of their own; the others (14400, 56000)
// are set as a number with BOTHER. Using the constants where they exist
// keeps the line readable for tools that know only those.
struct speed_code {
    int32_t speed;
    tcflag_t code;
};
constexpr std::array<speed_code, 11> SPEED_CODES = {{
    {110, B110},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
}};

tcflag_t speed_flag(int32_t speed)
{
    for (const speed_code &row : SPEED_CODES)
        if (row.speed == speed)
            return row.code;
    return BOTHER;
}

void record_error(int code)
{
    last_error = code;
}

// The port number of a "COMn" name, or 0.
int com_number(const char *name)
{
    if (std::strncmp(name, "COM", 3) != 0)
        return 0;
    int number = 0;
    for (const char *p = name + 3; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || number > 999)
            return 0;
        number = number * 10 + (*p - '0');
    }
    return number;
}

// The device path that the name stands for.
void map_device_path(const char *name)
{
    std::snprintf(device_name.data(), device_name.size(), "%s", name);
    int number = com_number(name);
    if (number == 0) {
        device_source = port_path_source::given_path;
        std::snprintf(device_path.data(), device_path.size(), "%s", name);
        return;
    }
    std::array<char, 32> variable{};
    std::snprintf(variable.data(), variable.size(), "BRINDLE_COM%d", number);
    const char *mapped = std::getenv(variable.data());
    if (mapped != nullptr && mapped[0] == '\0') {
        // Set but empty is a slip (a script's variable that came out
        // empty), not a wish for the default device.
        device_source = port_path_source::empty_variable;
        device_path[0] = '\0';
    } else if (mapped != nullptr) {
        device_source = port_path_source::mapped_path;
        std::snprintf(device_path.data(), device_path.size(), "%s", mapped);
    } else {
        device_source = port_path_source::default_path;
        std::snprintf(device_path.data(), device_path.size(), "/dev/ttyS%d", number - 1);
    }
}

// Sleeps until the point on the monotonic clock, resuming after signals.
void sleep_until(monotonic_time when)
{
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    if (since_epoch <= 0)
        return;
    const timespec at{static_cast<time_t>(since_epoch / 1000000000), static_cast<long>(since_epoch % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// Waits until the bytes of a write that began at `start` have left the
// host: the driver's queue has emptied and the transmitter has sent its
// last byte, and their time on the wire has passed. false, with ETIMEDOUT
// and *written reduced by the bytes still queued, when bytes are still
// queued at the write's deadline. (Only bytes still queued make a drain
// fail: a process that merely woke late has still written its bytes.)
bool wait_until_sent(monotonic_time start, int32_t count, monotonic_time deadline, int32_t *written)
{
    const uint32_t speed = line_settings.c_ospeed;
    for (;;) {
        int queued = 0;
        if (ioctl(port_fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            break;
        if (monotonic_clock::now() >= deadline) {
            *written = queued < count ? count - queued : 0;
            record_error(ETIMEDOUT);
            return false;
        }
        // Wait about as long as the queued bytes need, then look again.
        auto wait = wire_time(static_cast<uint64_t>(queued), speed);
        if (wait < std::chrono::microseconds(200))
            wait = std::chrono::microseconds(200);
        auto until = monotonic_clock::now() + wait;
        sleep_until(until < deadline ? until : deadline);
    }
    // The queue is empty: what is left is the few bytes in the
    // transmitter's own buffer (tcdrain), which the line takes in a moment.
    while (ioctl(port_fd, TCSBRK, 1) != 0 && errno == EINTR) {
    }
    // The bytes are out; a line cannot have carried them faster than this.
    sleep_until(start + wire_time(static_cast<uint64_t>(count), speed));
    return true;
}

bool query_terminal()
{
    struct termios2 probe {};
    if (ioctl(port_fd, TCGETS2, &probe) != 0) {
        record_error(errno);
        return false;
    }
    return true;
}

// Asks the driver for low latency (a USB adapter then hands over received
// bytes at once instead of after its latency timer). A driver without the
// setting (a pseudo-terminal) or one that refuses it is left alone.
void raise_low_latency(int fd)
{
    struct serial_struct info {};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY) != 0)
        return;
    info.flags |= ASYNC_LOW_LATENCY;
    // Marked before the call: a release that comes in between clears a
    // flag that is clear, which changes nothing.
    latency_raised.store(true);
    if (ioctl(fd, TIOCSSERIAL, &info) != 0)
        latency_raised.store(false);
}

// Undoes the open on a descriptor taken out of held_fd, and closes it.
// Async-signal-safe: ioctl, flock and close only.
void release_descriptor(int fd)
{
    if (latency_raised.exchange(false)) {
        struct serial_struct info {};
        if (ioctl(fd, TIOCGSERIAL, &info) == 0) {
            info.flags &= ~ASYNC_LOW_LATENCY;
            (void)ioctl(fd, TIOCSSERIAL, &info);
        }
    }
    (void)ioctl(fd, TIOCNXCL);
    (void)flock(fd, LOCK_UN);
    close(fd);
}

void release_held_port()
{
    const int fd = held_fd.exchange(-1);
    if (fd >= 0)
        release_descriptor(fd);
}

// Releases the port, then ends as the signal would have ended the program
// without this handler (installed with SA_RESETHAND and SA_NODEFER, so the
// default action is back and the signal is let in again).
void release_and_end(int signal_number)
{
    const int saved = errno;
    release_held_port();
    errno = saved;
    (void)raise(signal_number);
}

} // namespace

bool platform_open(const char *name)
{
    platform_close();
    map_device_path(name);
    if (device_source == port_path_source::empty_variable) {
        record_error(EINVAL);
        return false;
    }
    int fd = open(device_path.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        record_error(errno);
        return false;
    }
    held_fd.store(fd);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        record_error(errno == EWOULDBLOCK ? EBUSY : errno);
        held_fd.store(-1);
        close(fd);
        return false;
    }
    // Refuses further openers that are not root; the lock covers the rest.
    // A path that is not a terminal fails later, in the capability query.
    (void)ioctl(fd, TIOCEXCL);
    raise_low_latency(fd);
    port_fd = fd;
    return true;
}

void platform_close()
{
    if (port_fd < 0)
        return;
    int saved = errno;
    port_fd = -1;
    release_held_port();
    errno = saved;
}

void platform_release_at_endings()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    std::atexit(release_held_port);
    for (int signal_number : ENDING_SIGNALS) {
        struct sigaction before {};
        if (sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler != SIG_DFL)
            continue; // ignored (or handled) where the program was started: left so
        struct sigaction release {};
        release.sa_handler = release_and_end;
        sigemptyset(&release.sa_mask);
        release.sa_flags = SA_RESETHAND | SA_NODEFER;
        (void)sigaction(signal_number, &release, nullptr);
    }
}

bool platform_is_open()
{
    return port_fd >= 0;
}

capability_result platform_capability_size(uint32_t *size)
{
    if (!query_terminal())
        return capability_result::query_failed;
    *size = CAPABILITY_RECORD_SIZE;
    return capability_result::ok;
}

capability_result platform_capabilities(uint32_t size, port_capabilities *caps)
{
    if (size == 0) {
        record_error(ENOMEM);
        return capability_result::no_record;
    }
    if (!query_terminal())
        return capability_result::query_failed;
    *caps =
        port_capabilities{TTY_SETTABLE_PARAMS, TTY_SETTABLE_DATA, TTY_SETTABLE_STOP_PARITY, TTY_PROVIDER_CAPABILITIES};
    return capability_result::ok;
}

bool platform_get_state()
{
    if (ioctl(port_fd, TCGETS2, &line_settings) != 0) {
        record_error(errno);
        return false;
    }
    return true;
}

bool platform_set_state(int32_t speed)
{
    struct termios2 t = line_settings;
    // Raw input: a break is ignored rather than read as a 0x00 byte, no
    // parity marking, no CR/LF translation, no XON/XOFF.
    t.c_iflag |= IGNBRK;
    t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON |
                                        IXOFF | IXANY | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE | ICANON | ISIG | IEXTEN |
                                        NOFLSH | TOSTOP);
    // 8 data bits, no parity, one stop bit, receiver on, modem lines
    // ignored, no RTS/CTS; the speed as a number in both directions.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
    tcflag_t code = speed_flag(speed);
    t.c_cflag |= CS8 | CREAD | CLOCAL | code | (code << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(speed);
    t.c_ospeed = static_cast<speed_t>(speed);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (ioctl(port_fd, TCSETS2, &t) != 0) {
        record_error(errno);
        return false;
    }
    line_settings = t;
    // Applying settings may raise DTR and RTS: hold them off. A
    // pseudo-terminal has no modem lines and refuses this.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(port_fd, TIOCMBIC, &lines);
    return true;
}

bool platform_set_timeouts(const port_timeouts &timeouts)
{
    installed_timeouts = timeouts;
    return true;
}

bool platform_write(const void *buffer, int32_t count, int32_t *written)
{
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    const monotonic_time start = monotonic_clock::now();
    const monotonic_time deadline = start + std::chrono::milliseconds(write_total_ms(installed_timeouts, count));
    int32_t done = 0;
    *written = 0;
    while (done < count) {
        ssize_t n = write(port_fd, bytes + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int32_t>(n);
            *written = done;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            record_error(errno);
            return false;
        }
        // The device does not take more yet: wait for room until the
        // write's deadline. Running out of time is a failed write.
        int wait = milliseconds_until(deadline);
        if (wait == 0) {
            record_error(ETIMEDOUT);
            return false;
        }
        pollfd watch{port_fd, POLLOUT, 0};
        int ready = poll(&watch, 1, wait);
        if (ready < 0 && errno != EINTR) {
            record_error(errno);
            return false;
        }
        if (ready > 0 && (watch.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            record_error(EIO);
            return false;
        }
    }
    return wait_until_sent(start, count, deadline, written);
}

bool platform_read(void *buffer, int32_t size, int32_t *received)
{
    auto *out = static_cast<unsigned char *>(buffer);
    const monotonic_time deadline = deadline_after_ms(read_total_ms(installed_timeouts, size));
    int32_t got = 0;
    *received = 0;
    std::array<unsigned char, 256> chunk{};
    while (got < size) {
        int wait = milliseconds_until(deadline);
        if (wait == 0)
            break;
        pollfd watch{port_fd, POLLIN, 0};
        int ready = poll(&watch, 1, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            record_error(errno);
            return false;
        }
        if (ready == 0)
            continue; // the loop checks the deadline
        if ((watch.revents & POLLIN) == 0) {
            // Hang-up or error without data: the device has gone.
            record_error(EIO);
            return false;
        }
        size_t want = static_cast<size_t>(size - got);
        if (want > chunk.size())
            want = chunk.size();
        ssize_t n = read(port_fd, chunk.data(), want);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            record_error(errno);
            return false;
        }
        if (n == 0) {
            record_error(EIO);
            return false;
        }
        // NUL bytes are dropped here and do not count towards size.
        int32_t kept = drop_nul_bytes(chunk.data(), static_cast<int32_t>(n));
        std::memcpy(out + got, chunk.data(), static_cast<size_t>(kept));
        got += kept;
        *received = got;
    }
    return true;
}

void platform_purge()
{
    // Input only: at every purge nothing of ours is waiting to go out (a
    // serial port's close waits until its output has gone), and on a
    // pseudo-terminal an output flush would destroy bytes that the other
    // end has simply not read yet.
    (void)ioctl(port_fd, TCFLSH, TCIFLUSH);
}

int32_t platform_last_error()
{
    return last_error;
}

void platform_error_text(char *buffer, size_t size)
{
    if (device_source == port_path_source::empty_variable && last_error == EINVAL) {
        const int number = com_number(device_name.data());
        std::snprintf(buffer, size,
                      "BRINDLE_%s is set but empty (set it to the device's path, or unset it for /dev/ttyS%d)",
                      device_name.data(), number - 1);
        return;
    }
    int written = std::snprintf(buffer, size, "%s", std::strerror(last_error));
    if (written < 0 || static_cast<size_t>(written) >= size)
        return;
    port_error_hint(last_error, device_name.data(), device_path.data(), device_source, buffer + written,
                    size - static_cast<size_t>(written));
}

void port_error_hint(int error, const char *name, const char *path, port_path_source source, char *buffer, size_t size)
{
    if (size == 0)
        return;
    buffer[0] = '\0';
    // The path may come from the environment, control characters and all.
    const shown_name shown(path);
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        if (source == port_path_source::default_path)
            std::snprintf(buffer, size, " (%s stands for %s; set BRINDLE_%s to the device's path)", name, shown.c_str(),
                          name);
        else if (source == port_path_source::mapped_path)
            std::snprintf(buffer, size, " (%s stands for %s, as BRINDLE_%s says, and that device is missing)", name,
                          shown.c_str(), name);
        else
            std::snprintf(buffer, size, " (%s is missing: see ls /dev/serial/by-id)", shown.c_str());
        break;
    case EACCES:
    case EPERM: {
        // Name the group only when its members may read and write the
        // device; otherwise say who may.
        struct stat info {};
        if (stat(path, &info) != 0) {
            std::snprintf(buffer, size, " (%s: add the user to the device's group, e.g. dialout)", shown.c_str());
            break;
        }
        const struct group *group = getgrgid(info.st_gid);
        const struct passwd *owner = getpwuid(info.st_uid);
        const bool group_may = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        const bool owner_may = (info.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
        if (group_may && group != nullptr)
            std::snprintf(buffer, size, " (%s belongs to group %s: add the user to it and log in again)", shown.c_str(),
                          group->gr_name);
        else if (owner_may && owner != nullptr)
            std::snprintf(buffer, size, " (only %s, its owner, may open %s)", owner->pw_name, shown.c_str());
        else
            std::snprintf(buffer, size, " (%s may be opened by no user as its permissions stand)", shown.c_str());
        break;
    }
    case EBUSY: std::snprintf(buffer, size, " (%s is in use by another program)", shown.c_str()); break;
    case ENOTTY: std::snprintf(buffer, size, " (%s is not a serial device)", shown.c_str()); break;
    case EIO: std::snprintf(buffer, size, " (%s: the device has gone or hung up)", shown.c_str()); break;
    default: break;
    }
}

void platform_abort()
{
    const struct rlimit no_core {
        0, 0
    };
    (void)setrlimit(RLIMIT_CORE, &no_core);
    std::abort();
}

void platform_sleep_ms(uint32_t ms)
{
    struct timespec wait {
        static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L
    };
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}
