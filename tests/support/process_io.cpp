#include "tests/support/process_io.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

exec_list::exec_list(std::vector<std::string> texts) : texts_(std::move(texts))
{
    for (std::string &text : texts_)
        pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}

bool read_available(int fd, int wait_ms, std::string &text)
{
    pollfd watch{fd, POLLIN, 0};
    int ready = poll(&watch, 1, wait_ms);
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
