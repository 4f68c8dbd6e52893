// The emulated device's download receiver: the packets that follow the
// "download" command.
//
//   download_options         its options, as the command line gives them
//   download_option_table    their table and --help text
//   download_receiver        one device's receiver and the images it holds
#pragma once

#include "sim/option_table.h"

#include "common/device_protocol.h"

#include <array>

class sim_link;

struct download_options {
    const char *conf_out = nullptr;
    const char *rules_out = nullptr;
    const char *log_out = nullptr;
    int packet_wait_ms = 3000;
    int nak_packet = 0; // NAK the first nak_sends sends of this packet
    int nak_sends = 0;
    int nak_always_packet = 0;
    int foreign_packet = 0; // answer foreign_byte to this packet
    int foreign_byte = 0x3F;
    int silent_packet = 0; // no answer to this packet
    int vanish_packet = 0; // leave the line when this packet arrives
};

extern const sim_mode_options download_option_table;

class download_receiver {
  public:
    download_receiver(sim_link &link, const download_options &options);

    // Runs after the interpreter has echoed "download\n"; returns to the
    // interpreter when the transfer has ended (finished, failed or timed out).
    void session();

  private:
    enum class image_kind {
        none,
        conf,
        rules
    };
    struct image_state {
        image_kind kind = image_kind::none;
        int size = 0;
        int filled = 0;
    };

    void log_packet(int number, const char *kind, int size, const char *answer) const;
    void drain_input();
    void answer(unsigned char byte);
    bool take_packet(const unsigned char *packet, int length, image_state &image, int number, bool &finished);

    sim_link &link_;
    const download_options &options_;
    std::array<unsigned char, CONFIG_IMAGE_SIZE> conf_image_{};
    std::array<unsigned char, RULE_RECORD_COUNT * RULE_RECORD_SIZE> rules_image_{};
};
