// The session: what the operator's commands work on from start-up to
// exit. The shell owns one and hands it to every command it runs; two
// sessions share nothing.
//
//   session work;                      the default image, no rules, nothing read, no port
//   work.port                          the connection: open while connected
//   work.keep(conf_process(...))       what a configuration reading leaves to the session
//   work.keep(rules_process(...))      what a rules reading leaves to the session
//   work.config, work.rule_table       the images as the download sends them
//   default_link_speed(work.config)    the speed of a connect without one
//   work.run                           how the commands are being run
//   work.timing                        the waits of the dialogues and of the ending
#pragma once

#include "common/device_timing.h"
#include "config/conf_process.h"
#include "config/device_config.h"
#include "rules/rule_entry.h"
#include "rules/rules_process.h"
#include "serial/serial_port.h"

#include <cstdint>
#include <optional>

// How the commands are being run.
struct command_run {
    bool scripted = false; // the commands of -e, not typed at the prompt
};

struct session {
    command_run run;

    // The working configuration image: the defaults until a reading
    // fills it. Its rule_count and implicit_action belong to the rules.
    config_image config = default_config;
    // Entries of the digi path in config.
    int32_t digi_path_count = 0;
    // A configuration file has been read to its end without error (and
    // stays so after a later reading fails: config_reading_failed tells).
    bool config_processed = false;
    // The last reading of a configuration file stopped at an error after
    // it had begun to fill the image, which then holds the defaults and
    // the lines before the error; cleared by a reading that succeeds.
    bool config_reading_failed = false;

    rule_records rule_table{};
    // The last rules reading that began went to the end of its file.
    bool rules_processed = false;

    // A reading that did not begin (no name, the file did not open)
    // leaves everything as it was.
    void keep(const conf_outcome &read);
    void keep(const rules_outcome &read);

    // The port of the connection to the device: present while connected.
    // Dropping it closes the port.
    std::optional<serial_port> port;

    // What the dialogues and the ending after a final fault wait for: the
    // program's values; a test may hand in shorter ones.
    device_timing timing;
};
