// The displays of the working configuration (the dconfigure and
// deditpath commands): read-only, words after the command are ignored.
#pragma once

// Every field from the line speeds through the control call, the digi
// path, the switches and the two rule fields.
void dconfigure();

// The path substitutions and deletes.
void deditpath();
