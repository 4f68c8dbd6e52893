/*
 * Splits a hand-written roff page into lines and picks parts out of them by matching macro lines.
 * read_page supplies the lines; page_section and page_subsection narrow them to one heading
 * through between; tagged_entries and example_blocks then group what is left. plain_text turns the
 * roff text that those helpers return into the text a reader sees.
 */
#include "tests/man/man_page.h"

#include "tests/support/program_run.h"

#include <sstream>

namespace {

bool is_macro(const std::string &line, const std::string &name)
{
    // A macro matches when it stands alone or is followed by a space, so ".SH" matches "SH" but
    // ".SHX" does not.
    return line == "." + name || line.rfind("." + name + " ", 0) == 0;
}

// The heading of a .SH or .SS line, quotes removed.
std::string heading(const std::string &line)
{
    // Skips a two-letter macro and its space, e.g. ".SH " in ".SH \"RULES FILE\"", leaving "RULES
    // FILE" once the quotes go.
    std::string text = line.substr(4);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

page_lines between(const page_lines &lines, const std::string &macro, const std::string &name,
                   const std::vector<std::string> &ends)
{
    // Only the first heading with this name is used, and the heading line itself is left out.
    // Without that heading the result is empty; without an ending macro it runs to the last line.
    page_lines part;
    bool inside = false;
    for (const std::string &line : lines) {
        if (inside) {
            for (const std::string &end : ends)
                if (is_macro(line, end))
                    return part;
            part.push_back(line);
        } else if (is_macro(line, macro) && heading(line) == name) {
            inside = true;
        }
    }
    return part;
}

// The first argument of a macro line, quotes removed.
std::string first_argument(const std::string &line)
{
    size_t start = line.find(' ');
    // A macro with no argument gives "".
    if (start == std::string::npos)
        return "";
    ++start;
    // A quoted argument runs to the closing quote, or to the end of the line when the quote is
    // never closed; an unquoted one stops at the next space.
    if (start < line.size() && line[start] == '"') {
        size_t end = line.find('"', start + 1);
        return line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    }
    size_t end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string first_word(const std::string &text)
{
    std::istringstream words(text);
    std::string word;
    words >> word;
    return word;
}

// The first word set in bold in a tag line.
std::string first_bold_word(const std::string &tag)
{
    // For the bold font macros the tag is the first argument. Otherwise it is the text after an
    // inline \fB up to the next font change: in "\fB--port\fR \fIn\fR" that is "--port".
    if (is_macro(tag, "B") || is_macro(tag, "BI") || is_macro(tag, "BR"))
        return first_word(plain_text(first_argument(tag)));
    size_t bold = tag.find("\\fB");
    if (bold == std::string::npos)
        return "";
    size_t end = tag.find("\\f", bold + 3);
    return first_word(plain_text(tag.substr(bold + 3, end == std::string::npos ? std::string::npos : end - bold - 3)));
}

} // namespace

page_lines read_page(const std::string &name)
{
    page_lines lines;
    std::istringstream text(read_file(std::string(BRINDLE_SOURCE_DIR) + "/man/" + name));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

page_lines page_section(const page_lines &lines, const std::string &name)
{
    return between(lines, "SH", name, {"SH"});
}

page_lines page_subsection(const page_lines &lines, const std::string &name)
{
    return between(lines, "SS", name, {"SS", "SH"});
}

std::map<std::string, page_lines> tagged_entries(const page_lines &lines)
{
    std::map<std::string, page_lines> entries;
    page_lines *current = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (is_macro(line, "TP") && i + 1 < lines.size()) {
            // The tag is the line after .TP and is kept as the entry's first line. A tag word seen
            // again starts its entry over, so the last one wins.
            current = &entries[first_bold_word(lines[i + 1])];
            current->clear();
        } else if (is_macro(line, "PP") || is_macro(line, "SS") || is_macro(line, "SH")) {
            current = nullptr;
        } else if (current != nullptr) {
            current->push_back(line);
        }
    }
    return entries;
}

std::string shortest_form_in(const page_lines &entry)
{
    // Needs the exact line "Shortest form" directly followed by a .BR line.
    for (size_t i = 0; i + 1 < entry.size(); ++i)
        if (entry[i] == "Shortest form" && is_macro(entry[i + 1], "BR"))
            return plain_text(first_argument(entry[i + 1]));
    return "";
}

std::vector<std::string> example_blocks(const page_lines &lines)
{
    std::vector<std::string> blocks;
    std::string *block = nullptr;
    for (const std::string &line : lines) {
        if (is_macro(line, "EX")) {
            // The pointer is taken again at each .EX because a later emplace_back can move earlier
            // blocks. Lines outside .EX/.EE are skipped, and an unclosed block runs to the end.
            block = &blocks.emplace_back();
        } else if (is_macro(line, "EE")) {
            block = nullptr;
        } else if (block != nullptr) {
            *block += plain_text(line) + "\n";
        }
    }
    return blocks;
}

std::string plain_text(const std::string &roff)
{
    std::string text;
    for (size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] != '\\' || i + 1 >= roff.size()) {
            text += roff[i];
            continue;
        }
        // For example, "\-\-port" reads "--port" and "\&" vanishes. Other escapes such as "\(em"
        // keep their backslash, and a backslash at the very end stays as it is.
        char escape = roff[++i];
        if (escape == '-')
            text += '-';
        else if (escape == 'e')
            text += '\\';
        else if (escape == 'f')
            ++i; // the font letter
        else if (escape != '&')
            text += std::string("\\") + escape;
    }
    return text;
}
