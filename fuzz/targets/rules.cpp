// The rules reader on any file content, then the display of the table.
#include "commands/session.h"
#include "config/device_config.h"
#include "fuzz/console_sink.h"
#include "fuzz/memory_file.h"
#include "fuzz/oracle.h"
#include "rules/drules.h"
#include "rules/rule_entry.h"
#include "rules/rules_process.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silence_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    session work;
    const rules_outcome read = rules_process(target_file().fill(data, size), work.config, work.rule_table);
    work.keep(read);
    const int32_t result = read.code;
    const config_image &device_config = work.config;
    require((result == RULES_OK) == work.rules_processed, "rules_processed does not tell how the reading ended");
    // The download sends rule_count records from the table as they lie
    // in memory.
    require(device_config.rule_count <= rule_limit, "a rule count beyond the table");
    require(device_config.implicit_action == IMPLICIT_DROP || device_config.implicit_action == IMPLICIT_PASS,
            "an implicit action that is neither drop nor pass");
    drules(work.config, work.rule_table);
    return 0;
}
