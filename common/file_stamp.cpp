#include "common/file_stamp.h"

#include <sys/stat.h>
#include <sys/types.h>

#ifndef _WIN32
#include <unistd.h>
#endif

bool take_file_stamp(std::FILE *fp, file_stamp &stamp)
{
    if (fp == nullptr)
        return false;
#ifdef _WIN32
    struct __stat64 status {};
    if (_fstat64(_fileno(fp), &status) != 0)
        return false;
    stamp.modified_seconds = static_cast<int64_t>(status.st_mtime);
    stamp.modified_nanoseconds = 0;
#else
    struct stat status {};
    if (fstat(fileno(fp), &status) != 0)
        return false;
#if defined(__APPLE__)
    stamp.modified_seconds = static_cast<int64_t>(status.st_mtimespec.tv_sec);
    stamp.modified_nanoseconds = static_cast<int64_t>(status.st_mtimespec.tv_nsec);
#else
    stamp.modified_seconds = static_cast<int64_t>(status.st_mtim.tv_sec);
    stamp.modified_nanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec);
#endif
#endif
    stamp.device = static_cast<uint64_t>(status.st_dev);
    stamp.inode = static_cast<uint64_t>(status.st_ino);
    stamp.size = static_cast<int64_t>(status.st_size);
    return true;
}
