// What the Windows zip's text files must be for a Windows user: CR LF line
// ends throughout, and the guide free of what holds only on Linux. Each
// check returns what it found wrong, one line each; empty when nothing.
#pragma once

#include <string>

// Every line feed of the text follows a carriage return.
std::string crlf_faults(const std::string &text);

// The rendered guide (brindlehost.txt): CR LF, plain characters, the
// guide's own sections and the manual's reference, and nothing that
// holds only on Linux: no device paths, sudo, emulator, Linux install
// paths, backslash line continuations or words hyphenated at a line end.
std::string windows_guide_faults(const std::string &text);
