// The version text of the utility: the banner and the configuration
// display show it.
#pragma once

extern const char program_version[];
