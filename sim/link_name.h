// The symbolic link that names the device's line (--link). It takes a
// path only where nothing is, or where a link to a line that is gone
// dangles, and goes again only while it still names this emulator's
// line: a file, another emulator's live link or a line that another
// program now holds is never touched.
//
//   link_name_make(path, line)   at the start
//   link_name_remove()           at every ending, also from a stop signal's handler
#pragma once

enum class link_name_result {
    made,
    occupied, // something other than a dangling link is at the path
    failed    // the link could not be made there
};

// Makes `path` a symbolic link to `line`, atomically: a dangling link is
// replaced by renaming a new link over it. Keeps both texts (`path` must
// outlive the run) for link_name_remove. Anything but `made` comes with a
// message on stderr that names the path.
link_name_result link_name_make(const char *path, const char *line);

// Removes the link made, if it still points at the line. Async-signal-safe;
// doing it twice is harmless.
void link_name_remove();
