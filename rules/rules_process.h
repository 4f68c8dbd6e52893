// The rules file reader: compiles a rules file into a rule table and the
// rule_count and implicit_action of a configuration image.
//
//   rules_outcome read = rules_process(path, config, table)
//   read.code, read.began                 what the caller keeps of it
//   check_rule_dupe(table, count, rule)   the line of an equal record already stored
//   find_rule_dupe(table, count, rule)    its index
#pragma once

#include "config/device_config.h"
#include "rules/rule_entry.h"

#include <cstdint>

// The results of rules_process: 0, or the code of the fault that ended
// the reading. Faults of different rule types share some values; each
// name says where its fault arises.
enum rules_result : int32_t {
    RULES_OK = 0,
    RULES_NO_PATH = -1,
    RULES_CANNOT_OPEN = -2,
    RULES_BAD_ACTION = -3,  // unknown or ambiguous action word
    RULES_NO_COMMAND = -5,  // the rule type begins a comment
    RULES_FULL = -6,        // a rule beyond the table
    RULES_BAD_COMMAND = -7, // unknown or ambiguous rule type
    RULES_DESTINATION_IN_COMMENT = -8,
    RULES_BAD_SSID = -9,
    RULES_DESTINATION_TOO_LONG = -10,
    RULES_DESTINATION_CONTROL = -10, // a control character in the call
    RULES_NO_DESTINATION = -11,
    RULES_SOURCE_TOO_LONG = -11,
    RULES_SOURCE_CONTROL = -11,
    RULES_SOURCE_IN_COMMENT = -12,
    RULES_NO_SOURCE = -13,
    RULES_RADIUS_IN_COMMENT = -14,
    RULES_BAD_RADIUS = -16,
    RULES_CIRCLE_LATITUDE_IN_COMMENT = -17,
    RULES_CIRCLE_BAD_LATITUDE = -19,
    RULES_CIRCLE_LONGITUDE_IN_COMMENT = -20,
    RULES_CIRCLE_BAD_LONGITUDE = -22,
    RULES_CIRCLE_NO_LONGITUDE = -23,
    RULES_CIRCLE_NO_LATITUDE = -24,
    RULES_NO_RADIUS = -25,
    RULES_DIRECTION_IN_COMMENT = -26,
    RULES_BAD_DIRECTION = -27,
    RULES_COMPASS_LATITUDE_IN_COMMENT = -29,
    RULES_COMPASS_BAD_LATITUDE = -31,
    RULES_COMPASS_LONGITUDE_IN_COMMENT = -32,
    RULES_COMPASS_BAD_LONGITUDE = -34,
    RULES_COMPASS_NO_LONGITUDE = -35,
    RULES_COMPASS_NO_LATITUDE = -36,
    RULES_NO_DIRECTION = -37,
    RULES_LATITUDE1_IN_COMMENT = -38,
    RULES_BAD_LATITUDE1 = -40,
    RULES_LONGITUDE1_IN_COMMENT = -41,
    RULES_BAD_LONGITUDE1 = -43,
    RULES_LATITUDE2_IN_COMMENT = -44,
    RULES_BAD_LATITUDE2 = -46,
    RULES_LONGITUDE2_IN_COMMENT = -47,
    RULES_BAD_LONGITUDE2 = -49,
    RULES_NO_LONGITUDE2 = -50,
    RULES_NO_LATITUDE2 = -51,
    RULES_NO_LONGITUDE1 = -52,
    RULES_NO_LATITUDE1 = -53,
    RULES_ANGLE1_IN_COMMENT = -54,
    RULES_MATCH_INDEX_IN_COMMENT = -54,
    RULES_BAD_ANGLE1 = -57,
    RULES_BAD_MATCH_INDEX = -57,
    RULES_ANGLE2_IN_COMMENT = -58,
    RULES_BAD_ANGLE2 = -60,
    RULES_INNER_RANGE_IN_COMMENT = -61,
    RULES_DIGI_IN_COMMENT = -61,
    RULES_BAD_DIGI = -61, // SSID, length or a control character of the digi call
    RULES_BAD_INNER_RANGE = -62,
    RULES_BAD_OUTER_RANGE = -66,
    RULES_NO_INNER_RANGE = -67,
    RULES_NO_DIGI = -67,
    RULES_NO_ANGLE2 = -68,
    RULES_NO_ANGLE1 = -69,
    RULES_NO_MATCH_INDEX = -69,
    RULES_DUPLICATE = -71,
    RULES_NO_ARGUMENTS = -72, // the line ends after the action word
    RULES_CANNOT_READ = -73,  // the file opened but could not be read (a folder, a read error)
    RULES_LINE_TOO_LONG = -74, // more than blanks and comment past 255 characters
    RULES_TOO_LARGE = -75,     // the file grew past the input limit while it was read
    RULES_NUL_INSIDE = -76,    // a NUL byte with more than NULs and blanks after it
};

// What a reading tells besides the table and image fields it filled.
struct rules_outcome {
    int32_t code = RULES_OK; // RULES_OK, or the fault that ended the reading
    // The file opened and the table was emptied: from here on the table
    // and the two image fields hold this reading's lines, whatever the code.
    bool began = false;
};

// Reads the rules file `path`. The code is 0 when the whole file was read
// without a fault, else the fault's negative code after its message.
//
// Lines are numbered from 1; the messages name the file's real line.
// Each record's `line` is a signed 16-bit field: lines after line 32767
// all carry 32767 there, so it is never 0 or negative.
rules_outcome rules_process(const char *path, config_image &config, rule_records &table);

// The line of the first of the `count` stored records of the table that
// equals *rep in everything but its line, or 0 when none does; -1 when
// rep is null.
int32_t check_rule_dupe(const rule_records &table, int32_t count, const rule_entry *rep);

// The index of that first equal record, or -1 when none does.
int32_t find_rule_dupe(const rule_records &table, int32_t count, const rule_entry &rule);
