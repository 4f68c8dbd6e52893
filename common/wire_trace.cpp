#include "common/wire_trace.h"

#include "common/deadline.h"
#include "common/printable_name.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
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
// The room before an event for what goes out in the same write: a line
// end after an event that went out in part, and the count of lost events.
constexpr size_t LEAD_ROOM = 128;

// The trace's file, reachable from signal handlers; -1 while off.
std::atomic<int> trace_fd{-1};
// The events lost since the last one that went out, and in all.
std::atomic<uint32_t> unreported_losses{0};
std::atomic<uint32_t> all_losses{0};
// An event went out in part: the next write begins with a line end, so
// that its line does not continue the broken one.
std::atomic<bool> line_broken{false};
// An event is being written: a signal that comes meanwhile may break it.
std::atomic<bool> writing{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);
monotonic_time run_start{};
// The line a signal handler writes, prepared at the start, and the start
// of what it says on standard error when events were lost.
std::array<char, 96> signal_line{};
size_t signal_line_size = 0;
std::array<char, 64> program_name{};
std::array<char, 1024> shown_path{};
// One event at a time is formatted here, behind its lead: the programs
// trace from one thread (a signal handler uses the prepared line only).
std::array<char, LEAD_ROOM + EVENT_ROOM> event{};
char *const event_text = event.data() + LEAD_ROOM;
double event_seconds = 0;

// Sets errno back as it was: a trace between a failed call and the
// caller's look at errno must not change what the caller sees.
class errno_kept {
  public:
    errno_kept() : saved_(errno) {}
    ~errno_kept() { errno = saved_; }
    errno_kept(const errno_kept &) = delete;
    errno_kept &operator=(const errno_kept &) = delete;

  private:
    int saved_;
};

// The time since the run began, the words; returns the length.
size_t begin_event(const char *format, va_list words)
{
    event_seconds = std::chrono::duration<double>(monotonic_clock::now() - run_start).count();
    int length = std::snprintf(event_text, EVENT_ROOM, "%10.4f ", event_seconds);
    if (length < 0)
        return 0;
    const int more = std::vsnprintf(event_text + length, EVENT_ROOM - static_cast<size_t>(length), format, words);
    if (more > 0)
        length += more;
    return static_cast<size_t>(length) < EVENT_ROOM ? static_cast<size_t>(length) : EVENT_ROOM - 1;
}

void append(size_t &used, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void append(size_t &used, const char *format, ...)
{
    if (used + 1 >= EVENT_ROOM)
        return;
    va_list words;
    va_start(words, format);
    const int n = std::vsnprintf(event_text + used, EVENT_ROOM - used, format, words);
    va_end(words);
    if (n > 0)
        used = used + static_cast<size_t>(n) < EVENT_ROOM ? used + static_cast<size_t>(n) : EVENT_ROOM - 1;
}

// Writes what went before the event's own line, then the line, in one
// write; counts it as lost when the file does not take all of it.
void end_event(size_t used)
{
    const int fd = trace_fd.load();
    if (fd < 0)
        return;
    if (used + 1 >= EVENT_ROOM)
        used = EVENT_ROOM - 2;
    event_text[used++] = '\n';

    std::array<char, LEAD_ROOM> lead{};
    size_t lead_size = 0;
    if (line_broken.load())
        lead[lead_size++] = '\n';
    const uint32_t lost = unreported_losses.exchange(0);
    if (lost > 0) {
        const int n = std::snprintf(lead.data() + lead_size, lead.size() - lead_size,
                                    "%10.4f lost %lu event%s here: the trace took no more without waiting\n",
                                    event_seconds, static_cast<unsigned long>(lost), lost == 1 ? "" : "s");
        if (n > 0 && lead_size + static_cast<size_t>(n) < lead.size())
            lead_size += static_cast<size_t>(n);
    }
    char *const start = event_text - lead_size;
    std::memcpy(start, lead.data(), lead_size);
    const size_t size = lead_size + used;

    writing.store(true);
    const size_t written = trace_file_write(fd, start, size);
    writing.store(false);
    if (written == size) {
        line_broken.store(false);
        return;
    }
    // This event is lost; so are those counted before it, unless their
    // count went out whole.
    unreported_losses.fetch_add((written >= lead_size ? 0 : lost) + 1);
    all_losses.fetch_add(1);
    if (written > 0)
        line_broken.store(start[written - 1] != '\n');
}

// The text of what a signal handler says, built without stdio.
struct signal_text {
    std::array<char, 1536> bytes{};
    size_t size = 0;

    void add(const char *text, size_t length)
    {
        for (size_t i = 0; i < length && size < bytes.size(); ++i)
            bytes[size++] = text[i];
    }
    void add(const char *text) { add(text, std::strlen(text)); }
    void add(uint32_t number)
    {
        std::array<char, 10> digits{};
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number > 0);
        while (count > 0 && size < bytes.size())
            bytes[size++] = digits[--count];
    }
    void add_events(uint32_t lost)
    {
        add(lost);
        add(lost == 1 ? " event" : " events");
    }
};

} // namespace

trace_opening trace_start(const char *path, const char *program, const char *version)
{
    trace_stop();
    const trace_file_result file = trace_file_open(path);
    if (file.outcome != trace_opening::opened) {
        errno = file.error;
        return file.outcome;
    }
    unreported_losses.store(0);
    all_losses.store(0);
    line_broken.store(false);
    run_start = monotonic_clock::now();
    std::snprintf(program_name.data(), program_name.size(), "%s", program);
    printable_name(path, shown_path.data(), shown_path.size());
    const double began = std::chrono::duration<double>(run_start.time_since_epoch()).count();
    std::array<char, 256> header{};
    const int length = std::snprintf(header.data(), header.size(), "# %s %s trace; the run began at monotonic %.6f s\n",
                                     program, version, began);
    if (length > 0 && static_cast<size_t>(length) < header.size()) {
        const size_t written = trace_file_write(file.fd, header.data(), static_cast<size_t>(length));
        if (written < static_cast<size_t>(length)) {
            unreported_losses.fetch_add(1);
            all_losses.fetch_add(1);
            line_broken.store(written > 0);
        }
    }
    const int prepared = std::snprintf(signal_line.data(), signal_line.size(), "%10s a signal ends the run\n", "-");
    signal_line_size = prepared > 0 ? static_cast<size_t>(prepared) : 0;
    trace_fd.store(file.fd);
    return trace_opening::opened;
}

void trace_refusal_text(trace_opening outcome, int error, const char *path, char *buffer, size_t size)
{
    if (size == 0)
        return;
    const shown_name shown(path);
    switch (outcome) {
    case trace_opening::pipe_not_read:
        std::snprintf(buffer, size, "the trace file %s is a pipe that nobody reads (start its reader first)",
                      shown.c_str());
        break;
    case trace_opening::held_by_other_run:
        std::snprintf(buffer, size, "the trace file %s is held by another run for its trace (give each its own file)",
                      shown.c_str());
        break;
    default:
        std::snprintf(buffer, size, "cannot create the trace file %s: %s", shown.c_str(), std::strerror(error));
        break;
    }
}

bool trace_on()
{
    return trace_fd.load() >= 0;
}

uint32_t trace_stop()
{
    if (!trace_on())
        return 0;
    const uint32_t lost = all_losses.load();
    if (lost > 0)
        trace_event("lost %lu event%s of this trace in all", static_cast<unsigned long>(lost), lost == 1 ? "" : "s");
    const int fd = trace_fd.exchange(-1);
    if (fd >= 0) {
        const errno_kept kept;
        trace_file_close(fd);
    }
    return all_losses.load();
}

uint32_t trace_losses()
{
    return all_losses.load();
}

void trace_say_losses(std::FILE *to, uint32_t lost)
{
    if (lost > 0)
        std::fprintf(to, "%s: the trace %s lost %lu event%s (it took no more without waiting)\n", program_name.data(),
                     shown_path.data(), static_cast<unsigned long>(lost), lost == 1 ? "" : "s");
}

void trace_event(const char *format, ...)
{
    if (!trace_on())
        return;
    const errno_kept kept;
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
    const errno_kept kept;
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
    if (fd < 0 || signal_line_size == 0)
        return;
    signal_text line;
    // The event a signal broke off stays broken; the lines after it begin
    // on lines of their own.
    if (line_broken.load() || writing.load())
        line.add("\n");
    const uint32_t lost = all_losses.load();
    if (lost > 0) {
        line.add("         - lost ");
        line.add_events(lost);
        line.add(" of this trace in all\n");
    }
    line.add(signal_line.data(), signal_line_size);
    if (trace_file_write(fd, line.bytes.data(), line.size) < line.size)
        all_losses.fetch_add(1);
    const uint32_t told = all_losses.load();
    if (told == 0)
        return;
    signal_text said;
    said.add(program_name.data());
    said.add(": the trace ");
    said.add(shown_path.data());
    said.add(" lost ");
    said.add_events(told);
    said.add(" (it took no more without waiting)\n");
#ifdef _WIN32
    (void)_write(2, said.bytes.data(), static_cast<unsigned>(said.size));
#else
    (void)!write(STDERR_FILENO, said.bytes.data(), said.size);
#endif
}

bool trace_writes_to(std::intptr_t native)
{
    return trace_file_same(trace_fd.load(), native);
}
