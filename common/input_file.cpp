#include "common/input_file.h"

#include "common/console.h"

#include <sys/stat.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// What a name that is no regular file is instead, for the message.
const char *kind_of(unsigned mode)
{
    if (S_ISDIR(mode))
        return "a folder";
#ifndef _WIN32
    if (S_ISFIFO(mode) || S_ISSOCK(mode))
        return "a pipe";
#endif
    if (S_ISCHR(mode))
        return "a device";
#ifndef _WIN32
    if (S_ISBLK(mode))
        return "a device";
#endif
    return "something else";
}

// Refuses what is no regular file, or too large to be an input file.
bool acceptable(const char *name, unsigned mode, long long size)
{
    if (!S_ISREG(mode)) {
        con_print("\a\aError: cannot open %s: %s, not a file\n", name, kind_of(mode));
        return false;
    }
    if (size > INPUT_FILE_LIMIT) {
        con_print("\a\aError: cannot open %s: larger than %lld MiB\n", name, INPUT_FILE_LIMIT / (1024 * 1024));
        return false;
    }
    return true;
}

} // namespace

std::FILE *open_input_file(const char *name)
{
#ifdef _WIN32
    struct _stat64 info {};
    if (_stat64(name, &info) == 0 && !acceptable(name, info.st_mode, info.st_size))
        return nullptr;
    std::FILE *file = std::fopen(name, "rb");
    if (file == nullptr)
        con_print("\a\aError: cannot open %s\n", name);
    return file;
#else
    // Looked at before it is opened: opening a FIFO waits for a writer,
    // and opening a device may act on it.
    struct stat info {};
    if (stat(name, &info) == 0 && !acceptable(name, info.st_mode, static_cast<long long>(info.st_size)))
        return nullptr;
    // Opened without waiting, and looked at again: the name may have
    // changed meanwhile.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        con_print("\a\aError: cannot open %s\n", name);
        return nullptr;
    }
    if (fstat(fd, &info) != 0) {
        close(fd);
        con_print("\a\aError: cannot open %s\n", name);
        return nullptr;
    }
    if (!acceptable(name, info.st_mode, static_cast<long long>(info.st_size))) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE *file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        con_print("\a\aError: cannot open %s\n", name);
    }
    return file;
#endif
}
