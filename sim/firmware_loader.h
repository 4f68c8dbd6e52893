// The emulated device's firmware loader, which takes over after "reset".
//
//   loader_options           its options, as the command line gives them
//   loader_option_table      their table and --help text (loader_options.cpp)
//   firmware_loader          one device's loader
#pragma once

#include "sim/option_table.h"

#include "common/deadline.h"

#include <array>
#include <cstdio>
#include <initializer_list>

class sim_link;

// A planned answer to a record: `reply` (-1: none) to its first `sends` sends.
struct record_fault {
    int record;
    int reply;
    int sends;
};

// A record whose every answer leaves `ms` late.
struct late_record {
    int record;
    int ms;
};

// The most --fw-reply and --fw-silent in all, and the most --fw-late.
inline constexpr int LOADER_MAX_FAULTS = 32;
// The most noise bytes before a prompt or an acknowledgement.
inline constexpr int LOADER_MAX_NOISE = 64;

struct loader_options {
    const char *records_out = nullptr;
    const char *log_out = nullptr;
    bool send_prompt = true;
    bool ack_sync = true;
    bool ack_identifier = true;
    int prompt_noise = 0;
    int sync_noise = 0;
    int identifier_noise = 0;
    int prompt_delay_ms = 100;
    int boot_delay_ms = 300;
    int record_wait_ms = 3000;
    std::array<record_fault, LOADER_MAX_FAULTS> faults{};
    int fault_count = 0;
    std::array<late_record, LOADER_MAX_FAULTS> late_records{};
    int late_count = 0;
    int vanish_record = 0; // leave the line when this record arrives
};

extern const sim_mode_options loader_option_table;

class firmware_loader {
  public:
    firmware_loader(sim_link &link, const loader_options &options);

    // Runs after "reset\n"; the device is in its firmware loader until it
    // returns to the interpreter. flushes_before: the host's flushes
    // counted before the echo of "reset\n" (where the host's reopen can be
    // seen, the next flush is that reopen).
    void session(unsigned flushes_before);

  private:
    enum class sync_wait {
        came,
        time_out, // what else came meanwhile was dropped
        link_gone
    };

    int answer_lateness(int record) const;
    int planned_answer(int record, int send) const;
    void send_after_noise(int count, unsigned char byte);
    void log_line(std::initializer_list<const char *> texts) const;
    void log_record(int record, int send, int answer, const char *line) const;
    bool wait_for_reopen(unsigned flushes_before);
    sync_wait sync_by(monotonic_time until);
    bool boot();
    bool prompt_until_sync();
    bool read_identifier();
    void linger();
    void receive_records(std::FILE *out);

    sim_link &link_;
    const loader_options &options_;
};
