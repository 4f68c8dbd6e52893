// The keywords of the configuration file and their handlers.
//
//   conf_keywords                    the table the reader matches a line's first word in
//   conf_handle(keyword, line)       reads the rest of the line into the image
#pragma once

#include <array>
#include <cstdint>

#include "config/conf_context.h"
#include "config/device_config.h"

// What a keyword's line does.
enum class conf_action : uint8_t {
    baud,           // a line speed into baud_field
    call,           // station_call
    ssid,           // ssid
    position,       // base_lat and base_lon
    latitude,       // base_lat
    longitude,      // base_lon
    altitude,       // altitude, metres or feet
    flag,           // a yes/no switch into flag_field
    wide_max,       // wide_max
    wide_total,     // wide_total
    dupe_window,    // dupe_window
    rate_limit,     // call_rate_limit
    beacon,         // beacon_interval
    digi_path,      // digi_path and digi_path_count
    beacon_comment, // beacon_comment
    icon,           // beacon_icon
    control_call,   // control_call
    ui_trace,       // toggles ui_trace
    subst_path,     // a path substitution
    delete_path,    // a path delete
};

struct conf_keyword {
    const char *name;
    conf_action action;
    uint16_t config_image::*flag_field; // the switch of a flag keyword
    uint32_t config_image::*baud_field; // the speed of a baud keyword
    bool pass_is_yes;                   // 'p' also means yes (nonaprs)
};

extern const std::array<conf_keyword, 30> conf_keywords;

// Runs the keyword's handler on the rest of the line, the cursor standing
// after the keyword. Returns 0 when the
// values were stored, else prints the message and returns the reading's
// code.
int32_t conf_handle(const conf_keyword &keyword, conf_context &line);
