#include "rules/rules_process.h"

#include "common/console.h"

#include <cstring>

int32_t check_rule_dupe(const rule_records &table, int32_t count, const rule_entry *rep)
{
    if (rep == nullptr) {
        con_print("check_rule_dupe: Error: param rep is invalid\n");
        return -1;
    }
    if (count > rule_limit)
        count = rule_limit;
    for (int32_t i = 0; i < count; ++i) {
        const rule_entry &stored = table[static_cast<size_t>(i)];
        if (stored.flags == rep->flags && stored.type == rep->type &&
            std::memcmp(stored.cells, rep->cells, sizeof stored.cells) == 0)
            return stored.line;
    }
    return 0;
}
