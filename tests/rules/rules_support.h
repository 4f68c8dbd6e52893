// Helpers of the rules tests: reading a rules text through the reader and
// showing records as bytes.
#pragma once

#include "config/device_config.h"
#include "config/reader_state.h"
#include "rules/rule_entry.h"
#include "rules/rules_process.h"
#include "shell/commands.h"
#include "tests/support/session.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct rules_read_result {
    int32_t code = 0;
    std::string output;
    std::string path;
};

// Starts from the state of a fresh program: default configuration, empty
// table, nothing processed.
inline void reset_rules_state()
{
    load_default_config();
    rule_table = {};
    rules_processed = 0;
}

inline rules_read_result read_rules_file(const std::string &path)
{
    rules_read_result result;
    result.path = path;
    result.output = capture_output([&] { result.code = rules_process(path.c_str()); });
    return result;
}

// Writes the text to a temporary file and reads it as a rules file.
inline rules_read_result read_rules_text(const std::string &text, const std::string &name = "test.rul")
{
    return read_rules_file(write_temp_file(name, text));
}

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

inline std::string show_rules()
{
    return capture_output(drules_command);
}
