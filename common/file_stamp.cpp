/*
 * Fills a file_stamp for an open C stream from the system's status call: the file's device and
 * inode, its size, modification time and status change time. On POSIX systems both times come from
 * fstat with nanoseconds. On Windows _fstat64 gives whole seconds of modification, and the change
 * time is taken separately through the file's handle. The stamp is built in a local copy and
 * assigned only at the end, so any failure leaves the caller's stamp as it was.
 */
#include "common/file_stamp.h"

#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// The file's change time: the status change time of Windows, in 100 ns
// units. _fstat64 reports the creation time as its st_ctime, which a
// rewrite in place leaves as it was.
bool take_change_time(std::FILE *fp, file_stamp &stamp)
{
    // _get_osfhandle yields INVALID_HANDLE_VALUE for a descriptor with no handle, which ends the
    // stamp as a failure.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    FILE_BASIC_INFO info{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) == 0)
        return false;
    constexpr int64_t TICKS_PER_SECOND = 10'000'000;
    const int64_t ticks = info.ChangeTime.QuadPart;
    // Example: 123456789 ticks give 12 seconds and a remainder of 3456789 ticks, times 100 =
    // 345678900 nanoseconds.
    stamp.changed_seconds = ticks / TICKS_PER_SECOND;
    stamp.changed_nanoseconds = (ticks % TICKS_PER_SECOND) * 100;
    return true;
}
#endif

} // namespace

bool take_file_stamp(std::FILE *fp, file_stamp &stamp)
{
    if (fp == nullptr)
        return false;
    file_stamp taken;
#ifdef _WIN32
    struct __stat64 status {};
    // Both calls must succeed; a missing change time fails the whole stamp rather than leaving it
    // zero.
    if (_fstat64(_fileno(fp), &status) != 0 || !take_change_time(fp, taken))
        return false;
    taken.modified_seconds = static_cast<int64_t>(status.st_mtime);
    taken.modified_nanoseconds = 0;
#else
    struct stat status {};
    if (fstat(fileno(fp), &status) != 0)
        return false;
#if defined(__APPLE__)
    taken.modified_seconds = static_cast<int64_t>(status.st_mtimespec.tv_sec);
    taken.modified_nanoseconds = static_cast<int64_t>(status.st_mtimespec.tv_nsec);
    taken.changed_seconds = static_cast<int64_t>(status.st_ctimespec.tv_sec);
    taken.changed_nanoseconds = static_cast<int64_t>(status.st_ctimespec.tv_nsec);
#else
    taken.modified_seconds = static_cast<int64_t>(status.st_mtim.tv_sec);
    taken.modified_nanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec);
    taken.changed_seconds = static_cast<int64_t>(status.st_ctim.tv_sec);
    taken.changed_nanoseconds = static_cast<int64_t>(status.st_ctim.tv_nsec);
#endif
#endif
    taken.device = static_cast<uint64_t>(status.st_dev);
    taken.inode = static_cast<uint64_t>(status.st_ino);
    taken.size = static_cast<int64_t>(status.st_size);
    stamp = taken;
    return true;
}
