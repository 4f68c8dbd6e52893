// The device's 904-byte configuration image. It is a wire format: the
// download sends it exactly as it lies in memory, so every field's offset
// is fixed and checked below.
//
//   config_image        the record, with its path edits and substitution lists
//   default_config      the image before any reading (a session starts from it)
#pragma once

#include "common/device_protocol.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "the device images are little-endian and sent as they lie in memory");

inline constexpr int PATH_EDIT_MAX_SUBST = 8;
inline constexpr int PATH_EDIT_MAX_DELETE = 8;
inline constexpr int PATH_EDIT_ENTRIES = PATH_EDIT_MAX_SUBST + PATH_EDIT_MAX_DELETE;
inline constexpr int DIGI_PATH_SLOTS = 8;
inline constexpr int DIGI_PATH_SLOT_SIZE = 8;
inline constexpr int SUBST_PATH_DIGIS = 8;

// edit_flags bits of a path edit.
inline constexpr uint8_t EDIT_SUBST = 0x01;
inline constexpr uint8_t EDIT_DELETE = 0x02;
inline constexpr uint8_t EDIT_PREFIX = 0x10;
inline constexpr uint8_t EDIT_ANY = 0x20;
inline constexpr uint8_t EDIT_SSID = 0x40;

// Values of implicit_action.
inline constexpr uint16_t IMPLICIT_DROP = 0x64; // 'd'
inline constexpr uint16_t IMPLICIT_PASS = 0x70; // 'p'

// How the displays name an implicit rule action: "Drop", "Pass", or "?"
// for any other value (0 before a rules file was read).
constexpr const char *implicit_action_name(uint16_t action)
{
    return action == IMPLICIT_DROP ? "Drop" : action == IMPLICIT_PASS ? "Pass" : "?";
}

struct path_edit {
    char match_call[7];   // digi call or prefix, zero-padded; all zero for any digi
    uint8_t match_ssid;   // SSID x 2 when EDIT_SSID is set
    uint8_t match_index;  // 1..8, 0 for '*'
    uint8_t action_index; // substitution or delete index, 1..8, 0 for '*'
    uint8_t subst_index;  // list number in subst_paths for a substitution
    uint8_t edit_flags;
};
static_assert(sizeof(path_edit) == 12);
static_assert(offsetof(path_edit, match_ssid) == 7);
static_assert(offsetof(path_edit, match_index) == 8);
static_assert(offsetof(path_edit, action_index) == 9);
static_assert(offsetof(path_edit, subst_index) == 10);
static_assert(offsetof(path_edit, edit_flags) == 11);

struct subst_digi {
    char call[7];       // zero-terminated, zero-padded
    uint8_t ssid_octet; // AX.25 address SSID octet
};
static_assert(sizeof(subst_digi) == 8);

struct subst_path {
    subst_digi digis[SUBST_PATH_DIGIS];
    uint8_t count;
};
static_assert(sizeof(subst_path) == 65);
static_assert(offsetof(subst_path, count) == 64);

// The record type of an image; the working one is the session's.
struct config_image {
    uint32_t host_baud;
    uint32_t gps_baud;
    uint32_t tnc_baud;
    int32_t altitude;
    float base_lat;
    float base_lon;
    char station_call[8];
    uint16_t ssid;
    uint16_t wide_max;
    uint16_t wide_total;
    uint16_t relay_drop;
    uint16_t ui_trace;
    uint16_t nsr;
    uint16_t have_gps;
    uint16_t dupe_window;
    uint16_t beacon_interval;
    uint16_t beacon_icon;
    uint16_t log_port;
    uint16_t halt_on_error;
    uint16_t drop_mangled;
    uint16_t fix_valid;
    uint16_t pass_no_position;
    uint16_t call_rate_limit;
    uint16_t run_mode;
    uint16_t implicit_action;
    uint16_t rule_count;
    char digi_path[DIGI_PATH_SLOTS][DIGI_PATH_SLOT_SIZE];
    char beacon_comment[44];
    char control_call[10];
    uint16_t subst_count;
    uint16_t delete_count;
    path_edit path_edits[PATH_EDIT_ENTRIES];
    subst_path subst_paths[PATH_EDIT_MAX_SUBST];
};

static_assert(std::is_standard_layout_v<config_image>);
static_assert(std::is_trivially_copyable_v<config_image>);
static_assert(sizeof(config_image) == CONFIG_IMAGE_SIZE);
static_assert(offsetof(config_image, host_baud) == 0);
static_assert(offsetof(config_image, gps_baud) == 4);
static_assert(offsetof(config_image, tnc_baud) == 8);
static_assert(offsetof(config_image, altitude) == 12);
static_assert(offsetof(config_image, base_lat) == 16);
static_assert(offsetof(config_image, base_lon) == 20);
static_assert(offsetof(config_image, station_call) == 24);
static_assert(offsetof(config_image, ssid) == 32);
static_assert(offsetof(config_image, wide_max) == 34);
static_assert(offsetof(config_image, wide_total) == 36);
static_assert(offsetof(config_image, relay_drop) == 38);
static_assert(offsetof(config_image, ui_trace) == 40);
static_assert(offsetof(config_image, nsr) == 42);
static_assert(offsetof(config_image, have_gps) == 44);
static_assert(offsetof(config_image, dupe_window) == 46);
static_assert(offsetof(config_image, beacon_interval) == 48);
static_assert(offsetof(config_image, beacon_icon) == 50);
static_assert(offsetof(config_image, log_port) == 52);
static_assert(offsetof(config_image, halt_on_error) == 54);
static_assert(offsetof(config_image, drop_mangled) == 56);
static_assert(offsetof(config_image, fix_valid) == 58);
static_assert(offsetof(config_image, pass_no_position) == 60);
static_assert(offsetof(config_image, call_rate_limit) == 62);
static_assert(offsetof(config_image, run_mode) == 64);
static_assert(offsetof(config_image, implicit_action) == 66);
static_assert(offsetof(config_image, rule_count) == 68);
static_assert(offsetof(config_image, digi_path) == 70);
static_assert(offsetof(config_image, beacon_comment) == 134);
static_assert(offsetof(config_image, control_call) == 178);
static_assert(offsetof(config_image, subst_count) == 188);
static_assert(offsetof(config_image, delete_count) == 190);
static_assert(offsetof(config_image, path_edits) == 192);
static_assert(offsetof(config_image, subst_paths) == 384);
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

// The built-in defaults, never written: the image before any reading.
extern const config_image default_config;
