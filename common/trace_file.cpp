#include "common/trace_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <array>
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#ifndef _WIN32

trace_file_result trace_file_open(const char *path)
{
    trace_file_result result;
    // Not emptied yet: another run may be writing its record there. Opening
    // a pipe without O_NONBLOCK would wait for a reader, and writing to one
    // would wait for it to read.
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        result.error = errno;
        struct stat info {};
        if (result.error == ENXIO && stat(path, &info) == 0 && S_ISFIFO(info.st_mode))
            result.outcome = trace_opening::pipe_not_read;
        return result;
    }
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // A file system without locks (some network shares) is let be:
        // only a lock that another holds refuses the file.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            close(fd);
            result.outcome = trace_opening::held_by_other_run;
            return result;
        }
        if (ftruncate(fd, 0) != 0) {
            result.error = errno;
            close(fd);
            return result;
        }
    }
    result.outcome = trace_opening::opened;
    result.fd = fd;
    return result;
}

size_t trace_file_write(int fd, const char *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // full (EAGAIN, ENOSPC), or nobody reads any more (EPIPE)
    }
    return done;
}

bool trace_file_same(int fd, std::intptr_t native)
{
    struct stat trace {};
    struct stat other {};
    if (fd < 0 || fstat(fd, &trace) != 0 || fstat(static_cast<int>(native), &other) != 0)
        return false;
    // A device has many nodes (a link, another name for it): its number
    // tells it apart.
    if (S_ISCHR(trace.st_mode) && S_ISCHR(other.st_mode))
        return trace.st_rdev == other.st_rdev;
    return trace.st_dev == other.st_dev && trace.st_ino == other.st_ino;
}

void trace_file_close(int fd)
{
    close(fd);
}

#else

trace_file_result trace_file_open(const char *path)
{
    trace_file_result result;
    // Others may read the record as it grows, but not write to it: a
    // second run tracing to the same file is refused by the system.
    constexpr int FLAGS = _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT;
    int fd = _sopen(path, FLAGS, _SH_DENYWR, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        result.error = errno;
        if (_doserrno != ERROR_SHARING_VIOLATION)
            return result;
        // A device (NUL, a console) takes any number of writers; only a
        // file held by another writer is refused.
        fd = _sopen(path, FLAGS, _SH_DENYNO, _S_IREAD | _S_IWRITE);
        if (fd >= 0 && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK) {
            _close(fd);
            fd = -1;
        }
        if (fd < 0) {
            result.outcome = trace_opening::held_by_other_run;
            return result;
        }
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_DISK && _chsize(fd, 0) != 0) {
        result.error = errno;
        _close(fd);
        return result;
    }
    if (type == FILE_TYPE_PIPE) {
        // Writes to a full pipe take what fits and return.
        DWORD mode = PIPE_NOWAIT;
        (void)SetNamedPipeHandleState(handle, &mode, nullptr, nullptr);
    }
    result.outcome = trace_opening::opened;
    result.fd = fd;
    return result;
}

size_t trace_file_write(int fd, const char *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const int n = _write(fd, bytes + done, static_cast<unsigned>(size - done));
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool trace_file_same(int fd, std::intptr_t native)
{
    if (fd < 0)
        return false;
    const HANDLE trace = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    const HANDLE other = reinterpret_cast<HANDLE>(native);
    BY_HANDLE_FILE_INFORMATION trace_file{};
    BY_HANDLE_FILE_INFORMATION other_file{};
    if (GetFileInformationByHandle(trace, &trace_file) && GetFileInformationByHandle(other, &other_file))
        return trace_file.dwVolumeSerialNumber == other_file.dwVolumeSerialNumber &&
               trace_file.nFileIndexHigh == other_file.nFileIndexHigh &&
               trace_file.nFileIndexLow == other_file.nFileIndexLow;
    // A device has no file index (Wine gives a serial port, a terminal or
    // NUL none): its name, with the links to it followed, tells it apart.
    std::array<wchar_t, 1024> trace_name{};
    std::array<wchar_t, 1024> other_name{};
    const DWORD trace_length = GetFinalPathNameByHandleW(trace, trace_name.data(), trace_name.size(), 0);
    const DWORD other_length = GetFinalPathNameByHandleW(other, other_name.data(), other_name.size(), 0);
    return trace_length > 0 && trace_length < trace_name.size() && trace_length == other_length &&
           _wcsicmp(trace_name.data(), other_name.data()) == 0;
}

void trace_file_close(int fd)
{
    _close(fd);
}

#endif
