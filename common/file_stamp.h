// What tells an open file's content apart from a later one without
// reading it again: the file itself, its size, its last change of
// content and the last change of its status. A reader that reads a file
// twice takes a stamp at the first reading and compares it before and
// after the second.
//
//   take_file_stamp(file, stamp)     the stamp of an open file
//   stamp == other                   whether the content can be the same
#pragma once

#include <cstdint>
#include <cstdio>

struct file_stamp {
    uint64_t device = 0;
    uint64_t inode = 0; // 0 where the system has no inode numbers (Windows)
    int64_t size = 0;
    // The modification time: a program may set it back (as a copy that
    // keeps times does), so it alone cannot prove a file unchanged.
    int64_t modified_seconds = 0;
    int64_t modified_nanoseconds = 0; // 0 where the system keeps whole seconds only
    // The status change time, which the system sets at every write (and
    // at a change of mode or times) and no program can set back. It moves
    // on a mere chmod or touch too; an update then stops, which is safe.
    int64_t changed_seconds = 0;
    int64_t changed_nanoseconds = 0;

    friend bool operator==(const file_stamp &, const file_stamp &) = default;
};

// The stamp of the open file into stamp; false when the system cannot
// tell (stamp is left as it was).
bool take_file_stamp(std::FILE *fp, file_stamp &stamp);
