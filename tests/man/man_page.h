// Reading the hand-written manual pages (man/*.1) in the tests: their
// sections, their tagged entries and their example blocks.
#pragma once

#include <map>
#include <string>
#include <vector>

using page_lines = std::vector<std::string>;

// The lines of man/<name>.
page_lines read_page(const std::string &name);

// The lines of a section (.SH) or a subsection (.SS) named so, without
// its heading; empty when there is none.
page_lines page_section(const page_lines &lines, const std::string &name);
page_lines page_subsection(const page_lines &lines, const std::string &name);

// The entries of a tagged list (.TP): the first bold word of each tag,
// with the entry's lines (tag included) up to the next paragraph macro.
std::map<std::string, page_lines> tagged_entries(const page_lines &lines);

// The word given after "Shortest form" in an entry, or "" when none is.
std::string shortest_form_in(const page_lines &entry);

// The example blocks (.EX to .EE), as plain text.
std::vector<std::string> example_blocks(const page_lines &lines);

// Roff text as it reads: the escapes for minus, backslash and the
// zero-width break replaced, font changes removed.
std::string plain_text(const std::string &roff);
