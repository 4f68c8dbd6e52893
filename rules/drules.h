// The display of a rule table (the drules command shows the session's):
// the implicit rule and every counted rule with its action, modifiers and
// arguments.
//
//   drules(config, table)   the rule count and implicit action of config, the records of table
#pragma once

#include "config/device_config.h"
#include "rules/rule_entry.h"

void drules(const config_image &config, const rule_records &table);
