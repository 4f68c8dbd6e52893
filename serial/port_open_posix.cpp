// The POSIX (Linux) port's device: the open that holds it for exclusive
// use (flock and TIOCEXCL), the close that gives it back as it was found
// (port_release_posix.cpp keeps what the endings undo), and the texts of
// the errors (the hints that follow them are port_hints_posix.cpp).
//
// The program's own terminal (its standard streams' or its controlling
// terminal) is never taken as a port: the device's bytes and line settings
// would land on the operator's screen and keyboard. Nor is the file the
// trace writes to: the record would go onto the wire, the dialogue into
// the record.
//
// <asm/termbits.h> and <termios.h> clash: only the former is used here.
#include "serial/port_platform.h"
#include "serial/port_release_posix.h"

#include "common/wire_trace.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The device number of the terminal open on fd: the one behind an alias
// such as /dev/tty or /dev/console where the driver tells it (TIOCGDEV),
// else the node's own; 0 when fd is not a terminal.
struct terminal_numbers {
    dev_t node = 0;
    dev_t behind = 0;
};
terminal_numbers terminal_of(int fd)
{
    terminal_numbers numbers;
    struct stat info {};
    struct termios2 t {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || ioctl(fd, TCGETS2, &t) != 0)
        return numbers;
    numbers.node = info.st_rdev;
    unsigned int behind = 0;
    numbers.behind = ioctl(fd, TIOCGDEV, &behind) == 0 ? static_cast<dev_t>(behind) : info.st_rdev;
    return numbers;
}

bool same_terminal(const terminal_numbers &a, const terminal_numbers &b)
{
    for (dev_t x : {a.node, a.behind})
        for (dev_t y : {b.node, b.behind})
            if (x != 0 && x == y)
                return true;
    return false;
}

// Whether fd is the terminal the program runs on: that of its standard
// input, output or error, or its controlling terminal (whose session
// only that terminal reports).
bool is_own_terminal(int fd)
{
    const terminal_numbers port = terminal_of(fd);
    if (port.node == 0)
        return false;
    for (int own : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (same_terminal(port, terminal_of(own)))
            return true;
    pid_t session = 0;
    return ioctl(fd, TIOCGSID, &session) == 0 && session == getsid(0);
}

} // namespace

bool platform_port::open(const port_target &target)
{
    close();
    name_ = target.name;
    device_ = target.device;
    source_ = target.source;
    speed_ = 0;
    if (source_ == port_path_source::empty_variable) {
        last_error_ = EINVAL;
        return false;
    }
    own_terminal_ = false;
    trace_file_ = false;
    int fd = ::open(device_.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        last_error_ = errno;
        return false;
    }
    if (is_own_terminal(fd)) {
        own_terminal_ = true;
        last_error_ = EBUSY;
        ::close(fd);
        return false;
    }
    // Before the lock: a regular file is held by the trace's own lock.
    if (trace_writes_to(fd)) {
        trace_file_ = true;
        last_error_ = EBUSY;
        ::close(fd);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        last_error_ = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return false;
    }
    // Nothing of the line has changed yet: the slot keeps its settings.
    const int slot = take_release_slot(fd);
    // Refuses further openers that are not root; the lock covers the rest.
    // A path that is not a terminal fails later, when the line is set.
    (void)ioctl(fd, TIOCEXCL);
    if (slot >= 0)
        raise_low_latency(fd, static_cast<size_t>(slot));
    native_ = fd;
    release_slot_ = slot;
    return true;
}

void platform_port::close()
{
    if (native_ == CLOSED)
        return;
    const int saved = errno;
    const int fd = static_cast<int>(native_);
    native_ = CLOSED;
    if (release_slot_ >= 0) {
        // The slot may be empty already: an ending's release took it.
        release_port_slot(static_cast<size_t>(release_slot_));
        release_slot_ = -1;
    } else {
        (void)ioctl(fd, TIOCNXCL);
        (void)flock(fd, LOCK_UN);
        ::close(fd);
    }
    errno = saved;
}

void platform_port::error_text(char *buffer, size_t size) const
{
    if (own_terminal_ && last_error_ == EBUSY) {
        own_terminal_text(name_.data(), device_.data(), source_, buffer, size);
        return;
    }
    if (trace_file_ && last_error_ == EBUSY) {
        trace_file_text(name_.data(), device_.data(), source_, buffer, size);
        return;
    }
    if (source_ == port_path_source::empty_variable && last_error_ == EINVAL) {
        const int number = com_number(name_.data());
        std::snprintf(buffer, size,
                      "BRINDLE_%s is set but empty (set it to the device's path, or unset it for /dev/ttyS%d)",
                      name_.data(), number - 1);
        return;
    }
    int written = std::snprintf(buffer, size, "%s", std::strerror(last_error_));
    if (written < 0 || static_cast<size_t>(written) >= size)
        return;
    port_error_hint(last_error_, name_.data(), device_.data(), source_, buffer + written,
                    size - static_cast<size_t>(written));
}
