// The display of the rule table (the drules command): the implicit rule
// and every counted rule with its action, modifiers and arguments.
#pragma once

void drules();
