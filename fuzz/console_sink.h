// Streams for the fuzz targets: a console that takes what the utility
// writes without showing it, and input served from the fuzz data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Points con_out at a stream that drops what it is given, and con_in at
// an input that has ended. Once, from a target's initialisation.
void silence_console();

// A stream that drops what it is given, counting it (take_console_count).
std::FILE *open_sink();

// Characters written to the sinks since the last call.
size_t take_console_count();

// A read-only stream over bytes that outlive it (they are not copied); it
// can be rewound. Closed when the object goes.
class byte_stream {
  public:
    byte_stream(const uint8_t *data, size_t size);
    ~byte_stream();
    byte_stream(const byte_stream &) = delete;
    byte_stream &operator=(const byte_stream &) = delete;

    std::FILE *file() const { return file_; }

    // Where the stream stands: the bytes and the read position.
    struct source {
        const uint8_t *data;
        size_t size;
        size_t at;
    };

  private:
    source source_;
    std::FILE *file_;
};
