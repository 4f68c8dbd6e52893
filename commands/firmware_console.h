// The firmware update as the operator follows it: the console's side of
// the dialogue (device/firmware.h), byte for byte as the operator knows it.
//
//   firmware_settings      how the progress is shown, the update's timing
//   firmware_console       the warning and the Enter key, the progress line,
//                          the resend notices
#pragma once

#include "common/device_timing.h"
#include "device/firmware.h"

#include <cstdint>

// How the progress of the record transfer is shown.
enum class firmware_progress_style {
    redrawn, // one line, drawn again over itself after each record
    lines,   // a line of its own at each tenth of the records and at the end, for a log
};

// What the caller decides about an update.
struct firmware_settings {
    firmware_progress_style progress = firmware_progress_style::redrawn;
    // The dialogue's time-outs, and the clock of the progress line (read
    // when the transfer starts and whenever a progress line is drawn).
    device_timing timing;
    // Told of every write and read of the ports the update opens, for
    // measurements (null: nothing is told).
    port_io_watcher io_watcher = nullptr;
};

// The console's side of a running update.
class firmware_console final : public firmware_watcher {
  public:
    explicit firmware_console(const firmware_settings &settings) : settings_(settings) {}

    void port_opened(serial_port &port) override;
    void await_go_ahead() override;
    void loader_synchronised() override;
    void records_begin() override;
    void transfer_started() override;
    // Draws the progress line anew (redrawn), or writes it where a new
    // tenth of the records is reached (lines).
    void record_accepted(int32_t sent, int32_t total) override;
    void record_resent(unsigned char reply, unsigned long line) override;
    void records_done() override;

  private:
    firmware_settings settings_;
    int64_t start_time_ = 0;
};
