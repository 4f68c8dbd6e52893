#include "common/wire_trace.h"

#include "common/deadline.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The bytes an event shows at most; what is beyond is counted.
constexpr size_t SHOWN_BYTES = 2048;
constexpr size_t BYTES_A_LINE = 32;
// An event's room: its words, and each line of bytes with its hex, its
// text and its indent.
constexpr size_t EVENT_ROOM = 512 + (SHOWN_BYTES / BYTES_A_LINE) * (12 + 3 * BYTES_A_LINE + 4 + BYTES_A_LINE + 2);

// The trace's file, reachable from signal handlers; -1 while off.
std::atomic<int> trace_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
monotonic_time run_start{};
// The line a signal handler writes, prepared at the start.
std::array<char, 96> signal_line{};
size_t signal_line_size = 0;
// One event at a time is formatted here: the programs trace from one
// thread (a signal handler uses the prepared line only).
std::array<char, EVENT_ROOM> event{};

void write_all(int fd, const char *text, size_t size)
{
    while (size > 0) {
#ifdef _WIN32
        const int n = _write(fd, text, static_cast<unsigned>(size));
#else
        const ssize_t n = write(fd, text, size);
#endif
        if (n <= 0)
            return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

// The time since the run began, the words; returns the length.
size_t begin_event(const char *format, va_list words)
{
    const double seconds = std::chrono::duration<double>(monotonic_clock::now() - run_start).count();
    int length = std::snprintf(event.data(), event.size(), "%10.4f ", seconds);
    if (length < 0)
        return 0;
    const int more = std::vsnprintf(event.data() + length, event.size() - static_cast<size_t>(length), format, words);
    if (more > 0)
        length += more;
    size_t used = static_cast<size_t>(length) < event.size() ? static_cast<size_t>(length) : event.size() - 1;
    return used;
}

void append(size_t &used, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void append(size_t &used, const char *format, ...)
{
    if (used + 1 >= event.size())
        return;
    va_list words;
    va_start(words, format);
    const int n = std::vsnprintf(event.data() + used, event.size() - used, format, words);
    va_end(words);
    if (n > 0)
        used = used + static_cast<size_t>(n) < event.size() ? used + static_cast<size_t>(n) : event.size() - 1;
}

void end_event(size_t used)
{
    const int fd = trace_fd.load();
    if (fd < 0)
        return;
    if (used + 1 >= event.size())
        used = event.size() - 2;
    event[used++] = '\n';
    write_all(fd, event.data(), used);
}

} // namespace

bool trace_start(const char *path, const char *program, const char *version)
{
    trace_stop();
#ifdef _WIN32
    const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0644);
#else
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
    if (fd < 0)
        return false;
    run_start = monotonic_clock::now();
    const double began = std::chrono::duration<double>(run_start.time_since_epoch()).count();
    std::array<char, 256> header{};
    const int length = std::snprintf(header.data(), header.size(), "# %s %s trace; the run began at monotonic %.6f s\n",
                                     program, version, began);
    if (length > 0)
        write_all(fd, header.data(), static_cast<size_t>(length) < header.size() ? static_cast<size_t>(length) : 0);
    const int prepared = std::snprintf(signal_line.data(), signal_line.size(), "%10s a signal ends the run\n", "-");
    signal_line_size = prepared > 0 ? static_cast<size_t>(prepared) : 0;
    trace_fd.store(fd);
    return true;
}

bool trace_on()
{
    return trace_fd.load() >= 0;
}

void trace_stop()
{
    const int fd = trace_fd.exchange(-1);
    if (fd < 0)
        return;
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
}

void trace_event(const char *format, ...)
{
    if (!trace_on())
        return;
    va_list words;
    va_start(words, format);
    const size_t used = begin_event(format, words);
    va_end(words);
    end_event(used);
}

void trace_bytes(const unsigned char *bytes, size_t count, const char *format, ...)
{
    if (!trace_on())
        return;
    va_list words;
    va_start(words, format);
    size_t used = begin_event(format, words);
    va_end(words);
    const size_t shown = count < SHOWN_BYTES ? count : SHOWN_BYTES;
    for (size_t at = 0; at < shown; at += BYTES_A_LINE) {
        const size_t line = shown - at < BYTES_A_LINE ? shown - at : BYTES_A_LINE;
        // The first line follows the words; the others stand indented below.
        if (at == 0)
            append(used, ":");
        else
            append(used, "\n%10s", "");
        for (size_t i = 0; i < line; ++i)
            append(used, " %02x", bytes[at + i]);
        append(used, "  |");
        for (size_t i = 0; i < line; ++i) {
            const unsigned char c = bytes[at + i];
            append(used, "%c", c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
        }
        append(used, "|");
    }
    if (shown < count)
        append(used, "\n%10s ... and %lu bytes more", "", static_cast<unsigned long>(count - shown));
    end_event(used);
}

void trace_signal_ending()
{
    const int fd = trace_fd.load();
    if (fd >= 0 && signal_line_size > 0)
        write_all(fd, signal_line.data(), signal_line_size);
}
