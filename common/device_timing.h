// How long the dialogues with the device wait, how long the program pauses
// after a final fault, and the clock its firmware progress reads: one
// record, which the session hands to the dialogues. The program runs with
// the defaults, the values operators have always had; a test that only
// needs a wait to end hands in a shorter one.
//
//   device_timing timing;              the program's values
//   timing.download_reply_ms           ... each wait, in milliseconds
//   timing.clock_seconds()             the wall clock in whole seconds
#pragma once

#include "common/device_protocol.h"

#include <cstdint>

// The wall clock in whole seconds.
int64_t wall_clock_seconds();

struct device_timing {
    // Quieting the device before a dialogue: reads of DRAIN_READ_SIZE bytes
    // (device/device_reply.h), each with drain_read_ms, until one brings
    // nothing, for drain_limit_ms at most with a device that never stops.
    int32_t drain_read_ms = 100;
    int32_t drain_limit_ms = 3000;
    // How long the first byte of the echo of a command line may take: a USB
    // adapter may hold it back for its latency timer (16 ms), a busy device
    // for longer still. The echo's own window starts at that byte, so that
    // an echo that comes late is not read as the answer that follows it.
    int32_t echo_first_byte_ms = 500;

    // The connection: the version reply, and the prompt at a new speed.
    int32_t version_reply_ms = 2000;
    int32_t speed_prompt_ms = 2000;

    // The serial test: its answer and each byte's echo.
    int32_t serial_test_reply_ms = 1000;

    // The download: the reply to each packet, and the quiet that ends the
    // command line's echo once it has begun. The quiet holds a USB
    // adapter's latency timer (16 ms on FTDI chips), which can part an
    // echo into two pieces that far apart, as the reset's echo does below;
    // nothing answers before the first packet, so the wait costs no reply.
    int32_t download_reply_ms = 5000;
    int32_t download_echo_rest_ms = 50;

    // The firmware update: the rest of the reset's echo; the loader's
    // prompt, the sync's and the identifier's acknowledgements (the first
    // byte, then the rest of the answer window behind it); a record's reply;
    // and the bound of taking up late replies before a record goes again.
    int32_t firmware_echo_rest_ms = 50;
    int32_t firmware_prompt_ms = 20000;
    int32_t firmware_prompt_rest_ms = FIRMWARE_PROMPT_REST_MS;
    int32_t firmware_sync_ms = 20000;
    int32_t firmware_sync_rest_ms = FIRMWARE_SYNC_REST_MS;
    int32_t firmware_identifier_ms = 5000;
    int32_t firmware_identifier_rest_ms = 200;
    int32_t firmware_record_reply_ms = FIRMWARE_RECORD_REPLY_MS;
    int32_t firmware_late_reply_take_up_ms = 500;

    // The pause after a final fault's message, before the program ends: the
    // operator can read it in a window that closes with the program.
    int32_t fatal_pause_ms = 5000;

    // The clock of the firmware's progress line (its elapsed time and time
    // to completion), now in whole seconds.
    int64_t (*clock_seconds)() = wall_clock_seconds;
};
