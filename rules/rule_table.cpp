#include "rules/rule_entry.h"

std::array<rule_entry, rule_limit> rule_table{};
int32_t rules_processed = 0;
