/*
 * Looks for a stored rule with the same flags, type and cell bytes. check_rule_dupe turns the
 * index found into that stored rule's line number, or 0 when none matches.
 */
#include "rules/rules_process.h"

#include "common/console.h"

#include <cstring>

int32_t find_rule_dupe(const rule_records &table, int32_t count, const rule_entry &rule)
{
    // Clamping the count keeps the search inside the table's rule_limit records, even for a count
    // too large.
    if (count > rule_limit)
        count = rule_limit;
    for (int32_t i = 0; i < count; ++i) {
        const rule_entry &stored = table[static_cast<size_t>(i)];
        if (stored.flags == rule.flags && stored.type == rule.type &&
            std::memcmp(stored.cells, rule.cells, sizeof stored.cells) == 0)
            return i;
    }
    return -1;
}

int32_t check_rule_dupe(const rule_records &table, int32_t count, const rule_entry *rep)
{
    if (rep == nullptr) {
        con_print("check_rule_dupe: Error: param rep is invalid\n");
        return -1;
    }
    const int32_t found = find_rule_dupe(table, count, *rep);
    return found < 0 ? 0 : table[static_cast<size_t>(found)].line;
}
