// The version text of the utility ("Version " and the number the build
// was given): the banner and the configuration display show it.
//
//   program_version                  the text
#pragma once

extern const char program_version[];
