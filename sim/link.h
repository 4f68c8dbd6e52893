// The device's link to the host over its line (line.h): what the host
// sends, what the device sends, the host's reopening of its port and the
// device's own time.
//
//   read_byte, read_until, read_bytes, wait_first_byte   what the host sends
//   write, write_late, write_text, echo                  what the device sends
//   flush_count, sees_reopen, ignore_until_reopen        the host's reopening of its port
//   set_line_speed, host_line_speed, sleep_ms, vanish    the device's own line and time
//   record, set_muted, release                           the run's set-up and end
#pragma once

#include "sim/line.h"
#include "sim/pacing_queue.h"

#include "common/deadline.h"

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// What the link is told by the command line.
struct link_options {
    // Precedes every byte the device sends with a 0x00 byte.
    bool nul_bytes = false;
    // Line-speed mode: the link takes and delivers bytes no faster than
    // the line speed the host has set, and the device's bytes reach the
    // host no earlier than latency_us after the device decided to send
    // them plus their time on the wire.
    bool line_speed_mode = false;
    uint32_t latency_us = 0;
    // On a line that does not show the host's reopening of its port: how
    // long a device fallen silent stays so. This outlasts the longest
    // wait of the utility for an answer (20 s for the loader's
    // acknowledgements).
    int silence_ms = 25000;
};

class sim_link final : line_waits {
  public:
    // The link over `line`. The stop signals (stop_signals.h) are let in
    // during its waits only, which wait with `wait_mask`.
    sim_link(sim_line &line, const link_options &options, const sigset_t &wait_mask);
    ~sim_link();
    sim_link(const sim_link &) = delete;
    sim_link &operator=(const sim_link &) = delete;

    // Writes every byte received from the host to this file as it arrives.
    bool record(const char *path);

    // Drops every byte the device would send, whichever part of it sends:
    // a device switched off, or on another port, that still takes in bytes.
    void set_muted(bool on) { muted_ = on; }

    // One byte from the host, or -1 when nothing arrived within timeout_ms
    // (negative timeout_ms: wait for ever) or the host reopened its port
    // meanwhile, or -2 when the link is gone.
    int read_byte(int timeout_ms);

    // Reads the bytes up to end_byte in one piece, each following the one
    // before within gap_ms. Stores at most size bytes (without the end
    // byte) and counts them all in *count. Returns end_byte, -1 when the
    // gap ran out, -2 when the link is gone.
    int read_until(unsigned char *buffer, int size, int end_byte, int gap_ms, int *count);

    // Reads count bytes in one piece, each following the one before within
    // gap_ms. Returns the bytes read (fewer when the gap ran out), or -2
    // when the link is gone.
    int read_bytes(unsigned char *buffer, int count, int gap_ms);

    // The first byte from the host within wait_ms; -1 when none came in
    // time or the host reopened its port meanwhile, -2 when the link is gone.
    int wait_first_byte(int wait_ms);

    // Sends bytes to the host: an answer, which in line-speed mode leaves
    // after the reply latency.
    void write(const void *data, size_t size);
    void write_text(const char *text);

    // Sends an answer late_ms later than write would. The device goes on
    // reading meanwhile; what it sends afterwards leaves behind it, in turn.
    void write_late(const void *data, size_t size, int late_ms);

    // Sends back a byte as it arrives, without the reply latency.
    void echo(unsigned char byte);

    // Number of times the host has discarded its input so far. The utility
    // does so on every open of the port (and once more before the version
    // request), so a rise tells that the host has (re)opened it. The count
    // moves only while the link is being read (read_byte), not during
    // sleep_ms.
    unsigned flush_count() const { return flushes_; }

    // Whether the link sees the host reopen its port: it does on the
    // emulator's own pseudo-terminal; on a line it was given (--device)
    // only bytes travel, as on a wire, and flush_count never moves.
    bool sees_reopen() const { return line_.sees_reopen(); }

    // Takes up and throws away whatever comes, without a word, until the
    // host reopens its port, the link goes, or wait_ms have passed. Where
    // no reopen can be seen, for the fixed silence of the options instead.
    void ignore_until_reopen(int wait_ms);

    // On a line it was given: sends what is on its way at the present
    // speed, then switches the device's end of the line to `speed`. Does
    // nothing on the emulator's own pseudo-terminal, whose speed the host
    // sets.
    void set_line_speed(uint32_t speed);

    // The line speed the host has set (0 when unknown); on a line it was
    // given, the device's own.
    uint32_t host_line_speed();

    // Sleeps without reading.
    void sleep_ms(int ms);

    // The device vanishes at once: the line goes with the process, and the
    // host sees a hang-up.
    [[noreturn]] void vanish();

    // Puts back what the line changed beyond its settings and removes the
    // line's name (link_name.h); done at every end of the run.
    void release();

  private:
    using microseconds = std::chrono::microseconds;

    // line_waits, for a line that switches its own speed.
    void send_queued() override;
    void rest_until(monotonic_time when) override;

    void read_line_speed() { line_speed_ = line_.speed(); }
    void keep(const unsigned char *data, size_t size);
    bool take_input();
    void send_due();
    bool next_send_due(monotonic_time *when) const;
    bool sending_queued() const { return !to_send_.empty(); }
    [[noreturn]] void finish_run();
    void check_stop();
    bool pump(monotonic_time until, bool forever, bool until_input);
    void queue_to_send(const unsigned char *bytes, size_t size, bool answer, microseconds late);
    void write_now(const unsigned char *bytes, size_t length);
    void hand_out_through(size_t last);
    void send_bytes(const void *data, size_t size, bool answer, microseconds late);

    sim_line &line_;
    const link_options options_;
    // The signal mask of the waits: the stop signals let in.
    const sigset_t wait_mask_;
    const microseconds reply_latency_;
    std::FILE *record_file_ = nullptr;
    bool muted_ = false;
    unsigned flushes_ = 0;
    // The line's speed, read at every read in line-speed mode and
    // whenever the device looks at it.
    uint32_t line_speed_ = 0;
    // Bytes received from the host and not yet handed out; timed in
    // line-speed mode only.
    pacing_queue received_;
    // Bytes to send to the host: in line-speed mode all of them; otherwise
    // a late answer and whatever the device sends after it, which may not
    // overtake it.
    pacing_queue to_send_;
    // Line-speed mode: when the last byte handed to the device arrives.
    monotonic_time handed_due_{};
};
