// The 28-byte rule record and the rule table. The record is a wire
// format: the download sends the table exactly as it lies in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

inline constexpr int rule_limit = 30;
inline constexpr int RULE_CELL_SIZE = 6;

// Action values (low four bits of flags) and modifier bits.
inline constexpr uint8_t ACTION_DROP = 4;
inline constexpr uint8_t ACTION_PASS = 8;
inline constexpr uint8_t ACTION_IMPLICIT = 16;
inline constexpr uint8_t MOD_PREFIX = 0x10;
inline constexpr uint8_t MOD_ANY = 0x20;
inline constexpr uint8_t MOD_SSID = 0x40;

// Four parameter cells of 6 bytes; a float fills the first 4 bytes of its
// cell, so floats stand at offsets 0, 6, 12 and 18 (two of them not
// 4-byte aligned): they are only ever copied in and out as bytes.
struct rule_entry {
    uint8_t cells[4 * RULE_CELL_SIZE];
    uint8_t type;
    uint8_t flags;
    int16_t line;
};
static_assert(sizeof(rule_entry) == 28);
static_assert(offsetof(rule_entry, type) == 24);
static_assert(offsetof(rule_entry, flags) == 25);
static_assert(offsetof(rule_entry, line) == 26);
static_assert(std::is_trivially_copyable_v<rule_entry>);

extern std::array<rule_entry, rule_limit> rule_table;
static_assert(sizeof(rule_table) == 840);

// Set once a rules file has been read to its end without error.
extern int32_t rules_processed;
