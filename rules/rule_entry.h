// The 28-byte rule record and the rule table. The record is a wire
// format: the download sends the table exactly as it lies in memory.
//
//   rule_entry, rule_records       one record, the table of rule_limit records
//   rule_float(rule, cell), set_rule_float(rule, cell, value)   a parameter cell as a float
#pragma once

#include "common/device_protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

inline constexpr int rule_limit = 30;
static_assert(rule_limit == RULE_RECORD_COUNT);
inline constexpr int RULE_CELL_SIZE = 6;

// Action values (low four bits of flags) and modifier bits.
inline constexpr uint8_t ACTION_DROP = 4;
inline constexpr uint8_t ACTION_PASS = 8;
inline constexpr uint8_t ACTION_IMPLICIT = 16;
inline constexpr uint8_t MOD_PREFIX = 0x10;
inline constexpr uint8_t MOD_ANY = 0x20;
inline constexpr uint8_t MOD_SSID = 0x40;

// Rule type codes: the ids of the record-producing rules keywords. The
// ids 50..52 (implicit, pass, drop) set the implicit rule instead.
inline constexpr uint8_t RULE_IMPLICIT = 50;
inline constexpr uint8_t RULE_PASS = 51;
inline constexpr uint8_t RULE_DROP = 52;
inline constexpr uint8_t RULE_DESTIN = 53;
inline constexpr uint8_t RULE_SOURCE = 54;
inline constexpr uint8_t RULE_CIRCLE = 55;
inline constexpr uint8_t RULE_COMPASS = 56;
inline constexpr uint8_t RULE_RECTANGLE = 57;
inline constexpr uint8_t RULE_SECTOR = 58;
inline constexpr uint8_t RULE_DIGI = 59;

// Byte positions of the one-byte and text parameters. A call fills cell 1
// (6 characters, zero-padded, no terminator when 6 long); its SSID is the
// first byte of cell 2; a compass direction is the first byte of cell 1;
// a digi rule's match index the first byte of cell 3.
inline constexpr int RULE_CALL_AT = 0;
inline constexpr int RULE_CALL_LENGTH = 6;
inline constexpr int RULE_SSID_AT = 6;
inline constexpr int RULE_DIRECTION_AT = 0;
inline constexpr int RULE_MATCH_INDEX_AT = 12;

// Four parameter cells of 6 bytes; a float fills the first 4 bytes of its
// cell, so floats stand at offsets 0, 6, 12 and 18 (two of them not
// 4-byte aligned): they are only ever copied in and out as bytes.
struct rule_entry {
    uint8_t cells[4 * RULE_CELL_SIZE];
    uint8_t type;
    uint8_t flags;
    int16_t line;
};
static_assert(sizeof(rule_entry) == RULE_RECORD_SIZE);
static_assert(offsetof(rule_entry, type) == 24);
static_assert(offsetof(rule_entry, flags) == 25);
static_assert(offsetof(rule_entry, line) == 26);
static_assert(std::is_trivially_copyable_v<rule_entry>);

// The float of parameter cell 0..3, copied out of / into its bytes.
inline float rule_float(const rule_entry &rule, int cell)
{
    float value;
    std::memcpy(&value, rule.cells + cell * RULE_CELL_SIZE, sizeof value);
    return value;
}

inline void set_rule_float(rule_entry &rule, int cell, float value)
{
    std::memcpy(rule.cells + cell * RULE_CELL_SIZE, &value, sizeof value);
}

// The records as the device takes them, one table after another.
using rule_records = std::array<rule_entry, rule_limit>;
static_assert(sizeof(rule_records) == RULE_RECORD_COUNT * RULE_RECORD_SIZE);
