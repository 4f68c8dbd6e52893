/*
 * Turns fuzz input into a file with a name: an anonymous memory file that readers open through its
 * /proc/self/fd path, whose whole content each fill replaces.
 */
#include "fuzz/memory_file.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

memory_file::memory_file() : fd_(memfd_create("brindle-fuzz", MFD_CLOEXEC))
{
    if (fd_ < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    std::snprintf(name_.data(), name_.size(), "/proc/self/fd/%d", fd_);
}

memory_file::~memory_file()
{
    close(fd_);
}

const char *memory_file::fill(const uint8_t *data, size_t size)
{
    // Truncating first drops the tail of a longer earlier input.
    if (ftruncate(fd_, 0) != 0)
        std::abort();
    size_t done = 0;
    while (done < size) {
        // pwrite at offset done repeats partial writes until every byte lands; a zero or failed
        // write aborts.
        const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            std::abort();
        done += static_cast<size_t>(n);
    }
    return name();
}

memory_file &target_file()
{
    static memory_file file;
    return file;
}
