// Helpers of the rules tests: a fixture whose session each test starts
// afresh, reading a rules text into it through the reader, and showing
// records as bytes.
#pragma once

#include "commands/session.h"
#include "config/device_config.h"
#include "rules/drules.h"
#include "rules/rule_entry.h"
#include "rules/rules_process.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"
#include "tests/support/test_folder.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

struct rules_read_result {
    int32_t code = 0;
    std::string output;
    std::string path;
};

// The session of a fresh program (default configuration, empty table,
// nothing processed), which the readings and displays of one test work on.
class rules_test : public ::testing::Test {
  protected:
    rules_read_result read_rules_file(const std::string &path)
    {
        rules_read_result result;
        result.path = path;
        result.output = capture_output([&] {
            const rules_outcome read = rules_process(path.c_str(), tested.config, tested.rule_table);
            tested.keep(read);
            result.code = read.code;
        });
        return result;
    }

    // Writes the text to a temporary file and reads it as a rules file.
    rules_read_result read_rules_text(const std::string &text, const std::string &name = "test.rul")
    {
        return read_rules_file(write_temp_file(name, text));
    }

    std::string show_rules() const
    {
        return capture_output([&] { drules(tested.config, tested.rule_table); });
    }

    session tested;
};

// The 28 bytes of a record as lower-case hex, separated by blanks.
inline std::string record_bytes(const rule_entry &rule)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(&rule);
    std::string text;
    for (size_t i = 0; i < sizeof rule; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += pair;
    }
    return text;
}

// The path of the golden rules file: every rule type, modifier and action word.
inline const std::string golden_rules_path = BRINDLE_TEST_DATA "/rules/golden.rul";

// The whole display after reading the golden rules file. Row 5 (implicit
// src N0CALL-7): the action value of implicit is the prefix bit, which the
// call form tests before the SSID bit.
inline const std::string golden_rules_display =
    "Rule count 15 plus Implicit\n"
    "\n"
    "#  Action Mods Command   Arguments\n"
    "0  Drop        Implicit \n"
    "1  Pass    00  destin    TEST   \n"
    "2  Drop    40  destin    ab1cde-15   \n"
    "3  Pass    10  source    W1AW*   \n"
    "4  Drop    30  source    *   \n"
    "5  ?       50  source    N0CALL*   \n"
    "6  Pass    00  circle    5.500 mi R, 35.000000  D Lat, -120.50000  D Lon \n"
    "7  Drop    00  compass   NW Dir, 45.500000  D Lat, 10.25000    D Lon \n"
    "8  Pass    00  compass   S  Dir, 35.000000  D Lat, -120.00000  D Lon \n"
    "9  Pass    00  rectangle 40.000000  D Lat1, -75.00000   D Lon1, 39.500000  D Lat2, -74.25000   D Lon2\n"
    "10 Drop    00  sector    10.500 D Ang1, 350.000 D Ang2, 1.250 In R, 0.000 Out R\n"
    "11 Pass    00  sector    45.000 D Ang1, 90.000 D Ang2, 2.500 In R, 10.000 Out R\n"
    "12 Pass    40  digi      3, WIDE2-2  \n"
    "13 Drop    00  digi      *, RELAY  \n"
    "14 Pass    10  digi      *, WIDE*  \n"
    "15 ?       30  digi      8, *  \n";
