/*
 * Process helpers shared by the test runners. exec_list keeps strings and their null-ended pointer
 * array together, read_available does one bounded read, write_all loops until everything is
 * written, and wait_for_exit reaps a child.
 */
#include "tests/support/process_io.h"

#include <cerrno>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

exec_list::exec_list(std::vector<std::string> texts) : texts_(std::move(texts))
{
    // These pointers point into texts_, which never changes afterwards; copying is deleted because
    // a copy would point into the other object's strings.
    for (std::string &text : texts_)
        pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}

bool read_available(int fd, int wait_ms, std::string &text)
{
    pollfd watch{fd, POLLIN, 0};
    int ready = poll(&watch, 1, wait_ms);
    // An interrupted poll or a time-out counts as not ended. Only an end of file or a read error
    // such as EIO returns false.
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return true;
    char chunk[4096];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
        text.append(chunk, static_cast<size_t>(n));
        return true;
    }
    return n < 0 && errno == EINTR;
}

bool write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            return false;
    }
    return true;
}

int wait_for_exit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}
