// The rules reader on any file content, then the display of the table.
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
    target_file().fill(data, size);
    const int32_t result = rules_process(target_file().name(), device_config, rule_table);
    require((result == RULES_OK) == (rules_processed == 1), "rules_processed does not tell how the reading ended");
    // The download sends rule_count records from the table as they lie
    // in memory.
    require(device_config.rule_count <= rule_limit, "a rule count beyond the table");
    require(device_config.implicit_action == IMPLICIT_DROP || device_config.implicit_action == IMPLICIT_PASS,
            "an implicit action that is neither drop nor pass");
    drules();
    return 0;
}
