/*
 * Builds stdio streams from glibc cookie functions: a write-only sink that counts and drops bytes,
 * and a read-only, seekable stream over memory the caller keeps. silence_console points the
 * console at a sink and at an empty input. take_console_count flushes the console before it reads
 * and clears the shared counter.
 */
#include "fuzz/console_sink.h"

#include "common/console.h"

#include <cstdlib>
#include <cstring>
#include <sys/types.h>

namespace {

// Shared by every sink, so the count covers all of them.
size_t written_count = 0;

ssize_t count_and_drop(void *, const char *, size_t size)
{
    written_count += size;
    return static_cast<ssize_t>(size);
}

ssize_t read_bytes(void *cookie, char *buffer, size_t size)
{
    auto *source = static_cast<byte_stream::source *>(cookie);
    // At the end n is 0, which stdio takes as end of file.
    const size_t left = source->size - source->at;
    const size_t n = size < left ? size : left;
    if (n > 0)
        std::memcpy(buffer, source->data + source->at, n);
    source->at += n;
    return static_cast<ssize_t>(n);
}

int seek_bytes(void *cookie, off64_t *offset, int whence)
{
    auto *source = static_cast<byte_stream::source *>(cookie);
    off64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<off64_t>(source->at);
    else if (whence == SEEK_END)
        base = static_cast<off64_t>(source->size);
    const off64_t target = base + *offset;
    // A target outside 0..size fails and leaves the position; SEEK_END with offset 0 on 10 bytes
    // moves to 10.
    if (target < 0 || target > static_cast<off64_t>(source->size))
        return -1;
    source->at = static_cast<size_t>(target);
    *offset = target;
    return 0;
}

} // namespace

byte_stream::byte_stream(const uint8_t *data, size_t size) : source_{data, size, 0}, file_(nullptr)
{
    cookie_io_functions_t functions{};
    functions.read = read_bytes;
    functions.seek = seek_bytes;
    file_ = fopencookie(&source_, "r", functions);
    if (file_ == nullptr)
        std::abort();
}

byte_stream::~byte_stream()
{
    std::fclose(file_);
}

std::FILE *open_sink()
{
    cookie_io_functions_t sink{};
    sink.write = count_and_drop;
    std::FILE *stream = fopencookie(nullptr, "w", sink);
    if (stream == nullptr)
        std::abort();
    return stream;
}

void silence_console()
{
    con_out = open_sink();
    // Static, so con_in's stream stays open for the rest of the program.
    static const byte_stream ended(nullptr, 0);
    con_in = ended.file();
}

size_t take_console_count()
{
    std::fflush(con_out);
    const size_t count = written_count;
    written_count = 0;
    return count;
}
