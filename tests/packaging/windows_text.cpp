/*
 * Checks the text files of the Windows zip. crlf_faults looks at line ends. windows_guide_faults
 * runs crlf_faults on the rendered guide, then adds findings of its own about bytes, sections,
 * folder names, Linux-only words and line ends. Each finding is one line ending in a newline, so
 * an empty result means the text passed. The guide check reports at most one bad byte, but it
 * reports every missing section, wrong folder name, Linux-only word and faulty line end it finds.
 */
#include "tests/packaging/windows_text.h"

#include "common/program_version.h"

#include <cctype>
#include <regex>
#include <sstream>

std::string crlf_faults(const std::string &text)
{
    // A text with no CR LF at all fails at once, so an empty or LF-only text never reaches the
    // byte loop.
    if (text.find("\r\n") == std::string::npos)
        return "no CR LF line end\n";
    // Only the first bare line feed is reported, and a line feed at byte 0 counts as bare; for
    // "a\r\nb\n" the loop stops at byte 4.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return "a line feed without CR at byte " + std::to_string(i) + "\n";
    return "";
}

std::string windows_guide_faults(const std::string &text)
{
    std::string faults = crlf_faults(text);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Plain means CR, LF, or a byte from 0x20 to 0x7E, so a tab or any byte from 0x7F up is a
        // fault, and only the first one is reported.
        if (c != '\r' && c != '\n' && (c < 0x20 || c >= 0x7F)) {
            faults += "byte " + std::to_string(c) + " at " + std::to_string(i) + "\n";
            break;
        }
    }
    // The guide's steps, then the manual's reference.
    for (const char *part : {"\r\nUNPACKING AND STARTING\r\n", "Command Prompt", "\r\nFINDING THE COM NUMBER\r\n",
                             "Device Manager", "The latency timer of FTDI adapters\r\n", "\r\nA FIRST SESSION\r\n",
                             "configure examples\\station.cfg", "\r\nA BATCH FILE\r\n", "%ERRORLEVEL%",
                             "\r\nMESSAGES ABOUT PORTS\r\n", "\r\nCOMMANDS\r\n", "\r\nCONFIGURATION FILE\r\n",
                             "\r\nRULES FILE\r\n", "\r\nPORTS\r\n", "\r\nREPORTING A PROBLEM\r\n"})
        if (text.find(part) == std::string::npos)
            faults += "missing: " + std::string(part) + "\n";
    // Stands for the manual's keyword reference: some line must end in the word widetotal, then a
    // space, n and CR LF.
    if (!std::regex_search(text, std::regex("\\bwidetotal n\r\n")))
        faults += "no keyword entries\n";
    // The folder the zip unpacks to, as the guide names it.
    const std::string folder =
        "brindlehost-" + std::string(program_version).substr(std::string("Version ").size()) + "-win64";
    // Each name of this shape, up to a space, line end, quote or backslash, is compared with the
    // expected folder, so a wrong version is reported once for each place it appears.
    const std::regex folder_name("brindlehost-[^ \r\n\"\\\\]*-win64");
    for (std::sregex_iterator it(text.begin(), text.end(), folder_name), end; it != end; ++it)
        if (it->str() != folder)
            faults += "the folder is " + folder + ", not " + it->str() + "\n";

    for (const char *linux_only : {"/dev/", "sudo", "brindlesim", "/usr/share", "BRINDLE_COM1=", "Ctrl-D"})
        if (text.find(linux_only) != std::string::npos)
            faults += "Linux only: " + std::string(linux_only) + "\n";
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        // Trailing spaces and CR are ignored so the last visible character decides; blank lines
        // and lines of only spaces are skipped.
        const size_t end = line.find_last_not_of(" \r");
        if (end == std::string::npos)
            continue;
        if (line[end] == '\\')
            faults += "a backslash continuation in line " + std::to_string(number) + ": " + line + "\n";
        // A hyphen right after a letter reads as a split word; a hyphen after a space or a digit
        // passes.
        if (end > 0 && line[end] == '-' && std::isalpha(static_cast<unsigned char>(line[end - 1])))
            faults += "a word hyphenated at the end of line " + std::to_string(number) + ": " + line + "\n";
    }
    return faults;
}
