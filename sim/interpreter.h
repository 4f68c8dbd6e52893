// The device's command interpreter (prompt "Brindl> ").
//
//   interpreter_options          its options, as the command line gives them
//   interpreter_option_table     their table and --help text
//   interpreter_start_speed()    where a device on a line of its own starts
//   interpreter                  the device's dialogue, until the link is gone
#pragma once

#include "sim/option_table.h"

#include <array>
#include <cstddef>
#include <cstdint>

class sim_link;
class download_receiver;
class firmware_loader;

struct interpreter_options {
    const char *version_text = "2.83";
    bool silent = false;
    bool no_product = false;
    bool version_first = false;
    bool no_prompt_after_host = false;
    long device_speed = 0;       // the device's host speed; 0 takes whatever the line runs at
    long echo_wrong_at = 0;      // serial test: byte k (from 1) comes back wrong
    int wrong_byte = -1;         // what it comes back as; -1: its case flipped (xor 0x20)
    long echo_stop_at = 0;       // serial test: no echo from byte k on
    int chatter_ms = 0;          // talk this long when the host first opens the line
    bool no_test_answer = false; // serial test without its opening text
    bool vanish = false;         // leave the line when the version command arrives
    bool flood = false;          // send without end, answer nothing
    int noise_bytes = 0;         // bytes above 0x7F before the version reply
    int dl_echo_ms = -1;         // the echo of "download" comes this late; -1: at once, as every echo
    bool dl_echo_none = false;   // ... or never
    int reset_echo_ms = -1;      // the echo of "reset" comes this late; -1: at once
};

extern const sim_mode_options interpreter_option_table;

// The speed at which the device starts on a line of its own (--speed, by
// default 19200).
uint32_t interpreter_start_speed(const interpreter_options &options);

class interpreter {
  public:
    // The download receiver and the firmware loader take over the link
    // after "download" and "reset".
    interpreter(sim_link &link, const interpreter_options &options, download_receiver &download,
                firmware_loader &loader);

    // Runs the interpreter until the link is gone.
    void run();

  private:
    void send(const char *text);
    void send_byte(unsigned char byte);
    bool speed_matches();
    void send_version();
    void serial_test();
    bool echo_held() const;
    void echo_held_line(const char *text, unsigned char end);
    void run_line(unsigned flushes_at_end);
    void flood_line();
    void chatter();

    sim_link &link_;
    const interpreter_options &options_;
    download_receiver &download_;
    firmware_loader &loader_;
    long device_speed_; // the host speed it understands now; 0: any
    std::array<char, 128> line_{};
    size_t line_length_ = 0;
    bool prompt_withheld_ = false; // after "host N" with no_prompt_after_host
    bool chattered_ = false;
    long start_speed_; // on a wire
};
