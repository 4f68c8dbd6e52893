/*
 * Defines the zero-initialised rule table and the processed-rule counter.
 */
#include "rules/rule_entry.h"

rule_records rule_table{};
int32_t rules_processed = 0;
