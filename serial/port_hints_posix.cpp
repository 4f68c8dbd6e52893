// The hints that follow the system's text about a port on POSIX (Linux):
// what to do about a missing device, a refused permission, a port in use,
// and the refusals of the program's own terminal and of its trace's file.
#include "serial/port_platform.h"

#include "common/printable_name.h"

#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

// Writes the reason a port is refused for being the program's own terminal; the parenthesis
// depends on where the path came from: the default path for the name, a BRINDLE_ variable, or the
// path as given.
void own_terminal_text(const char *name, const char *path, port_path_source source, char *buffer, size_t size)
{
    // A zero size leaves no room even for the terminating NUL, so the buffer is not touched.
    if (size == 0)
        return;
    const shown_name shown(path);
    constexpr const char *reason = "it is the terminal this program runs on";
    if (source == port_path_source::default_path)
        std::snprintf(buffer, size, "%s (%s stands for %s; set BRINDLE_%s to the device's path)", reason, name,
                      shown.c_str(), name);
    else if (source == port_path_source::mapped_path)
        std::snprintf(buffer, size, "%s (%s stands for %s, as BRINDLE_%s says; set it to the device's path)", reason,
                      name, shown.c_str(), name);
    else
        std::snprintf(buffer, size, "%s (%s: name the device's own port, see ls /dev/serial/by-id)", reason,
                      shown.c_str());
}

// Same shape as own_terminal_text, for a port whose path is the file this run traces to; each case
// points to --trace.
void trace_file_text(const char *name, const char *path, port_path_source source, char *buffer, size_t size)
{
    if (size == 0)
        return;
    const shown_name shown(path);
    constexpr const char *reason = "it is the file this run traces to";
    if (source == port_path_source::default_path)
        std::snprintf(buffer, size, "%s (%s stands for %s; give --trace another file)", reason, name, shown.c_str());
    else if (source == port_path_source::mapped_path)
        std::snprintf(buffer, size, "%s (%s stands for %s, as BRINDLE_%s says; give --trace another file)", reason,
                      name, shown.c_str(), name);
    else
        std::snprintf(buffer, size, "%s (%s: give --trace another file)", reason, shown.c_str());
}

// Writes the hint that follows the system's text; every hint starts with a space so that it can be
// appended directly.
void port_error_hint(int error, const char *name, const char *path, port_path_source source, char *buffer, size_t size)
{
    if (size == 0)
        return;
    // Cleared first, so an error with no case below yields an empty hint.
    buffer[0] = '\0';
    // The path may come from the environment, control characters and all.
    const shown_name shown(path);
    switch (error) {
    // The device is absent: the hint names the path that was tried and, for a default path, the
    // variable that would point elsewhere.
    case ENOENT:
    case ENXIO:
    case ENODEV:
        if (source == port_path_source::default_path)
            std::snprintf(buffer, size, " (%s stands for %s; set BRINDLE_%s to the device's path)", name, shown.c_str(),
                          name);
        else if (source == port_path_source::mapped_path)
            std::snprintf(buffer, size, " (%s stands for %s, as BRINDLE_%s says, and that device is missing)", name,
                          shown.c_str(), name);
        else
            std::snprintf(buffer, size, " (%s is missing: see ls /dev/serial/by-id)", shown.c_str());
        break;
    case EACCES:
    case EPERM: {
        // Name the group only when its members may read and write the
        // device; otherwise say who may.
        struct stat info {};
        // When the device cannot be examined, the hint can only suggest the usual group.
        if (stat(path, &info) != 0) {
            std::snprintf(buffer, size, " (%s: add the user to the device's group, e.g. dialout)", shown.c_str());
            break;
        }
        const struct group *group = getgrgid(info.st_gid);
        const struct passwd *owner = getpwuid(info.st_uid);
        // Both the read and the write bit are needed: for mode 0640 the group has read only, so
        // group_may is false, owner_may is true, and the owner is named instead.
        const bool group_may = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        const bool owner_may = (info.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
        // A group or user id with no database entry gives null, and the next case is tried.
        if (group_may && group != nullptr)
            std::snprintf(buffer, size, " (%s belongs to group %s: add the user to it and log in again)", shown.c_str(),
                          group->gr_name);
        else if (owner_may && owner != nullptr)
            std::snprintf(buffer, size, " (only %s, its owner, may open %s)", owner->pw_name, shown.c_str());
        else
            std::snprintf(buffer, size, " (%s may be opened by no user as its permissions stand)", shown.c_str());
        break;
    }
    case EBUSY: std::snprintf(buffer, size, " (%s is in use by another program)", shown.c_str()); break;
    case ENOTTY: std::snprintf(buffer, size, " (%s is not a serial device)", shown.c_str()); break;
    case EIO: std::snprintf(buffer, size, " (%s: the device has gone or hung up)", shown.c_str()); break;
    default: break;
    }
}
