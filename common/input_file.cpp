#include "common/input_file.h"

#include "common/chars.h"
#include "common/console.h"
#include "common/printable_name.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr long long LIMIT_MIB = INPUT_FILE_LIMIT / (1024 * 1024);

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

void report_cannot_open(const char *name)
{
    con_print("\a\aError: cannot open %s\n", shown_name(name).c_str());
}

// Refuses what is no regular file, or too large to be an input file.
bool acceptable(const char *name, unsigned mode, long long size)
{
    if (!S_ISREG(mode)) {
        con_print("\a\aError: cannot open %s: %s, not a file\n", shown_name(name).c_str(), kind_of(mode));
        return false;
    }
    if (size > INPUT_FILE_LIMIT) {
        con_print("\a\aError: cannot open %s: larger than %lld MiB\n", shown_name(name).c_str(), LIMIT_MIB);
        return false;
    }
    return true;
}

// Whether nothing at all goes by the name (a dangling link is something).
bool nothing_named(const char *name)
{
#ifdef _WIN32
    struct _stat64 info {};
    return _stat64(name, &info) != 0 && errno == ENOENT;
#else
    struct stat info {};
    return lstat(name, &info) != 0 && errno == ENOENT;
#endif
}

// The name that is opened for the name typed: the name itself, or, when
// nothing goes by it, the name without its trailing blanks. The operator
// cannot see blanks at the end of a line, and Windows drops them itself.
const char *name_to_open(const char *typed, std::array<char, 1024> &trimmed)
{
    size_t length = std::strlen(typed);
    if (length == 0 || !is_blank(typed[length - 1]) || length >= trimmed.size() || !nothing_named(typed))
        return typed;
    while (length > 0 && is_blank(typed[length - 1]))
        --length;
    if (length == 0)
        return typed;
    std::memcpy(trimmed.data(), typed, length);
    trimmed[length] = '\0';
    return trimmed.data();
}

} // namespace

std::FILE *open_input_file(const char *typed)
{
    std::array<char, 1024> trimmed{};
    const char *name = name_to_open(typed, trimmed);
#ifdef _WIN32
    struct _stat64 info {};
    if (_stat64(name, &info) == 0 && !acceptable(typed, info.st_mode, info.st_size))
        return nullptr;
    std::FILE *file = std::fopen(name, "rb");
    if (file == nullptr)
        report_cannot_open(typed);
    return file;
#else
    // Looked at before it is opened: opening a FIFO waits for a writer,
    // and opening a device may act on it.
    struct stat info {};
    if (stat(name, &info) == 0 && !acceptable(typed, info.st_mode, static_cast<long long>(info.st_size)))
        return nullptr;
    // Opened without waiting, and looked at again: the name may have
    // changed meanwhile.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        report_cannot_open(typed);
        return nullptr;
    }
    if (fstat(fd, &info) != 0) {
        close(fd);
        report_cannot_open(typed);
        return nullptr;
    }
    if (!acceptable(typed, info.st_mode, static_cast<long long>(info.st_size))) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE *file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        report_cannot_open(typed);
    }
    return file;
#endif
}

int input_source::take()
{
    if (over_limit_)
        return EOF;
    const int c = std::getc(file_);
    if (c == EOF)
        return EOF;
    if (taken_ == limit_) {
        // One byte beyond the limit is the proof that the file grew past it.
        std::ungetc(c, file_);
        over_limit_ = true;
        return EOF;
    }
    ++taken_;
    return c;
}

void input_source::give_back(int c)
{
    if (c == EOF)
        return;
    std::ungetc(c, file_);
    --taken_;
}

void report_input_over_limit(const char *name)
{
    con_print("\a\aError: cannot read %s: larger than %lld MiB\n", shown_name(name).c_str(), LIMIT_MIB);
}
