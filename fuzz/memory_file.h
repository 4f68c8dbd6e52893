// A file in memory with a name that the readers can open like any file:
// the readers of the configuration, rules and firmware files take a name,
// and the fuzz input becomes that file's content.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class memory_file {
  public:
    memory_file();
    ~memory_file();
    memory_file(const memory_file &) = delete;
    memory_file &operator=(const memory_file &) = delete;

    // Replaces the content; returns the name, for the reader to open.
    const char *fill(const uint8_t *data, size_t size);

    // The name under which it opens (a regular file, from its start).
    const char *name() const { return name_.data(); }

  private:
    int fd_;
    std::array<char, 64> name_{};
};

// The one file of a target that reads a file, made at its first use (in
// LLVMFuzzerInitialize or after), so that no file is made before main.
memory_file &target_file();
