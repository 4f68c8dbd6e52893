#include "sim/link_name.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a stop signal's handler must reach: the link made and the text it
// holds, kept before the link exists so that the handler only reads them.
const char *made_path = nullptr;
std::array<char, PATH_MAX> made_line{};
size_t made_line_length = 0;

// A link whose line is gone: left behind by an emulator that was killed.
bool dangles(const char *path)
{
    struct stat link {};
    struct stat line {};
    return lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && stat(path, &line) != 0 && errno == ENOENT;
}

void report_failure(const char *path, int reason)
{
    std::fprintf(stderr, "brindlesim: cannot make the link %s: %s\n", path, std::strerror(reason));
}

link_name_result report_occupied(const char *path)
{
    std::fprintf(stderr, "brindlesim: %s is there already (--link replaces only a dangling link)\n", path);
    return link_name_result::occupied;
}

// A new link beside the dangling one, renamed over it: the path never
// lacks a link meanwhile, and a link made there by someone else in the
// meantime is never unlinked by this emulator. A name beside it that is
// taken (a leftover of a killed run) is passed over, not removed.
link_name_result replace_dangling(const char *path, const char *line)
{
    std::array<char, PATH_MAX> beside{};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int length = std::snprintf(beside.data(), beside.size(), "%s.brindlesim-%ld-%d", path,
                                         static_cast<long>(getpid()), attempt);
        if (length < 0 || static_cast<size_t>(length) >= beside.size()) {
            report_failure(path, ENAMETOOLONG);
            return link_name_result::failed;
        }
        if (symlink(line, beside.data()) != 0) {
            if (errno == EEXIST)
                continue;
            report_failure(path, errno);
            return link_name_result::failed;
        }
        // Looked at again just before: it may have been taken meanwhile.
        if (!dangles(path)) {
            unlink(beside.data());
            return report_occupied(path);
        }
        if (rename(beside.data(), path) != 0) {
            const int reason = errno;
            unlink(beside.data());
            report_failure(path, reason);
            return link_name_result::failed;
        }
        return link_name_result::made;
    }
    report_failure(path, EEXIST);
    return link_name_result::failed;
}

} // namespace

link_name_result link_name_make(const char *path, const char *line)
{
    const size_t length = std::strlen(line);
    if (length >= made_line.size()) {
        report_failure(path, ENAMETOOLONG);
        return link_name_result::failed;
    }
    std::memcpy(made_line.data(), line, length);
    made_line_length = length;

    link_name_result result = link_name_result::made;
    if (symlink(line, path) != 0) {
        if (errno != EEXIST) {
            report_failure(path, errno);
            return link_name_result::failed;
        }
        if (!dangles(path))
            return report_occupied(path);
        result = replace_dangling(path, line);
    }
    if (result == link_name_result::made)
        made_path = path;
    return result;
}

void link_name_remove()
{
    if (made_path == nullptr)
        return;
    std::array<char, PATH_MAX> now{};
    const ssize_t length = readlink(made_path, now.data(), now.size());
    if (length >= 0 && static_cast<size_t>(length) == made_line_length &&
        std::memcmp(now.data(), made_line.data(), made_line_length) == 0)
        unlink(made_path);
}
