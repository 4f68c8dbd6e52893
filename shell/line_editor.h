// The operator's lines at a Linux terminal, read through a line editor
// (libedit): the usual editing keys, Up and Down through the lines
// entered in this run, Tab completion of the command word and of the
// file names that configure, rules and firmware take. Nothing is kept
// between runs.
#pragma once

#include <cstdio>

// When `in` and `out` are both a terminal, installs the line editor as
// the reader of the operator's lines and returns true; otherwise leaves
// the plain reader in place and returns false.
//
// The editor hands over what reading the typed line as text would: the
// same pieces to buffers too small for it, the same line end, the same
// end of the input (Ctrl-D on an empty line). Command lines enter the
// history, answers to questions do not. What stands on the screen before
// the read (the prompt or the question) is drawn again, unchanged, as the
// editor's own prompt.
bool start_line_editor(std::FILE *in, std::FILE *out);
