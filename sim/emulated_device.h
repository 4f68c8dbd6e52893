// One emulated device: its link to the host over the line it plays on,
// its command interpreter, its download receiver and its firmware loader,
// as the options it is handed make them. Several may play side by side in
// one process, each on a line of its own; they share only what reaches
// the whole process: the stop request (stop_signals.h), the line's name
// (link_name.h) and the trace (common/wire_trace.h). A stop, or a device
// that vanishes, ends the process.
//
//   emulated_device(line, options, wait_mask)   the device on a line
//   link()       its link, for the run's set-up and end
//   run()        the device, until the link is gone
#pragma once

#include "sim/download_receiver.h"
#include "sim/firmware_loader.h"
#include "sim/interpreter.h"
#include "sim/link.h"
#include "sim/sim_options.h"

#include <csignal>

class emulated_device {
  public:
    // `line` and `options` outlive the device; its waits wait with
    // `wait_mask` (stop_signals.h).
    emulated_device(sim_line &line, const sim_options &options, const sigset_t &wait_mask);
    emulated_device(const emulated_device &) = delete;
    emulated_device &operator=(const emulated_device &) = delete;

    sim_link &link() { return link_; }

    // Plays the device until its link is gone.
    void run() { interpreter_.run(); }

  private:
    sim_link link_;
    download_receiver download_;
    firmware_loader loader_;
    interpreter interpreter_;
};
