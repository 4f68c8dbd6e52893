// The operator's guide to the angle notations, shown by the angles command.
//
//   angle_help                       the text
#pragma once

// Lines end in line ends, indented with tabs; no line end after the last line.
extern const char angle_help[];
