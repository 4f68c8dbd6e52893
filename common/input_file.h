// Opening the files the readers take: configuration, rules and firmware
// files. Only regular files of a sensible size are read: a device that
// never ends (/dev/zero), a pipe that never opens (a FIFO without a
// writer) or a folder would keep a reader waiting or reading for ever.
#pragma once

#include <cstdio>

// Far beyond any configuration, rules or firmware file.
inline constexpr long long INPUT_FILE_LIMIT = 16LL * 1024 * 1024;

// Opens the named file for reading, or prints why it does not and
// returns null: "\a\aError: cannot open <name>" with the reason when the
// name is no regular file or a file larger than the limit.
std::FILE *open_input_file(const char *name);
