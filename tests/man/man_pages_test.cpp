// The manual pages: they render without a warning, and they keep up with
// the program. Every word of the utility's own tables (commands,
// configuration keywords, action words and rule types) has its entry with
// the shortest form the program takes, every emulator option has its
// entry, and the example files in the page read without an error.
#include "tests/man/man_page.h"

#include "commands/command_table.h"
#include "common/abbreviation.h"
#include "common/program_version.h"
#include "config/conf_keywords.h"
#include "rules/rule_entry.h"
#include "rules/rule_keywords.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// The Windows guide is no installed page, but is rendered by groff the
// same way for the Windows zip.
const char *const PAGES[] = {"brindlehost.1", "brindlesim.1", "windows-guide.7"};

// groff's complaints about a page (standard error and output together;
// -z writes no output of its own).
program_result render(const std::string &path, const std::string &device)
{
    return run_shell("groff -ww -man -z " + device + " " + shell_quoted(path));
}

TEST(ManPages, RenderWithoutAWarning)
{
    for (const char *page : PAGES) {
        const std::string path = std::string(BRINDLE_SOURCE_DIR) + "/man/" + page;
        // The PostScript default, the terminal devices man uses, and the
        // Windows rendering of the zip's text.
        for (const char *device : {"", "-Tutf8", "-Tascii", "-Tascii -rwindows=1 -rHY=0"}) {
            program_result r = render(path, device);
            EXPECT_EQ(r.status, 0) << page << " " << device;
            EXPECT_EQ(r.output, "") << page << " " << device;
        }
    }
    // The check hears groff when there is something to say.
    temp_folder dir;
    program_result faulty =
        render(dir.write("faulty.1", ".TH FAULTY 1\n.SH NAME\n.UNKNOWNMACRO\n\\f[NOFONT]x\n"), "-Tutf8");
    EXPECT_NE(faulty.output, "");
}

TEST(ManPages, CarryTheProgramVersion)
{
    const std::string version = std::string(program_version).substr(std::string("Version ").size());
    for (const char *page : PAGES) {
        const page_lines lines = read_page(page);
        ASSERT_FALSE(lines.empty()) << page;
        EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(),
                                            [&](const std::string &line) {
                                                return line.rfind(".TH ", 0) == 0 &&
                                                       line.find("\"brindlehost " + version + "\"") !=
                                                           std::string::npos;
                                            }))
            << page << " should name brindlehost " << version << " in its .TH line";
    }
}

// The shortest beginning of `name` that selects it.
std::string shortest_form(const std::string &name, const std::function<bool(const char *)> &selects)
{
    for (size_t length = 1; length <= name.size(); ++length)
        if (selects(name.substr(0, length).c_str()))
            return name.substr(0, length);
    return "(none)";
}

// Every word has an entry in `entries` that gives its shortest form.
void expect_entries(const std::map<std::string, page_lines> &entries, const std::string &name,
                    const std::string &shortest, const std::string &where)
{
    auto entry = entries.find(name);
    if (entry == entries.end()) {
        ADD_FAILURE() << where << " has no entry for " << name;
        return;
    }
    EXPECT_EQ(shortest_form_in(entry->second), shortest) << "the shortest form of " << name << " in " << where;
}

TEST(ManPages, EveryCommandHasItsEntry)
{
    const auto entries = tagged_entries(page_section(read_page("brindlehost.1"), "COMMANDS"));
    for (const command_entry &row : command_table) {
        std::string shortest = shortest_form(row.name, [&](const char *word) {
            bool ambiguous = false;
            return find_command(word, &ambiguous) == &row;
        });
        expect_entries(entries, row.name, shortest, "COMMANDS");
    }
}

TEST(ManPages, EveryConfigurationKeywordHasItsEntry)
{
    const auto entries = tagged_entries(page_section(read_page("brindlehost.1"), "CONFIGURATION FILE"));
    for (size_t i = 0; i < conf_keywords.size(); ++i) {
        std::string shortest = shortest_form(conf_keywords[i].name, [&](const char *word) {
            return match_abbreviation(word, conf_keywords) == static_cast<int>(i);
        });
        expect_entries(entries, conf_keywords[i].name, shortest, "CONFIGURATION FILE");
    }
}

TEST(ManPages, EveryActionWordAndRuleTypeHasItsEntry)
{
    const page_lines rules = page_section(read_page("brindlehost.1"), "RULES FILE");
    const auto actions = tagged_entries(page_subsection(rules, "Action words"));
    const auto implicit_lines = tagged_entries(page_subsection(rules, "Implicit rule lines"));
    const auto rule_types = tagged_entries(page_subsection(rules, "Rule types"));
    for (size_t i = 0; i < rule_actions.size(); ++i) {
        std::string shortest = shortest_form(rule_actions[i].name, [&](const char *word) {
            return match_rule_word(word, rule_actions.data(), static_cast<int>(rule_actions.size())) ==
                   static_cast<int>(i);
        });
        expect_entries(actions, rule_actions[i].name, shortest, "Action words");
    }
    for (size_t i = 0; i < rule_keywords.size(); ++i) {
        std::string shortest = shortest_form(rule_keywords[i].name, [&](const char *word) {
            return match_rule_word(word, rule_keywords.data(), static_cast<int>(rule_keywords.size())) ==
                   static_cast<int>(i);
        });
        // implicit, pass and drop set the implicit rule; the others make rules.
        const bool implicit_line = rule_keywords[i].id < RULE_DESTIN;
        expect_entries(implicit_line ? implicit_lines : rule_types, rule_keywords[i].name, shortest,
                       implicit_line ? "Implicit rule lines" : "Rule types");
    }
}

// Lines that hold a keyword or a rule: neither blank nor a comment.
int content_lines(const std::string &text)
{
    int count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        size_t first = line.find_first_not_of(" \t,");
        if (first != std::string::npos && std::string("#/;").find(line[first]) == std::string::npos)
            ++count;
    }
    return count;
}

TEST(ManPages, ExampleFilesReadWithoutAnError)
{
    const page_lines page = read_page("brindlehost.1");
    const auto configurations = example_blocks(page_section(page, "CONFIGURATION FILE"));
    const auto rules = example_blocks(page_section(page, "RULES FILE"));
    ASSERT_GE(configurations.size(), 2u) << "the path edit examples and the example file";
    ASSERT_GE(rules.size(), 1u);
    temp_folder dir;
    for (const std::string &text : configurations) {
        std::string path = dir.write("example.cfg", text);
        std::string output = run_shell_in_process("configure " + path + "\n").output;
        EXPECT_NE(output.find("Configuration items processed " + std::to_string(content_lines(text)) + "\n"),
                  std::string::npos)
            << text << output.substr(startup_text().size());
    }
    for (const std::string &text : rules) {
        std::string path = dir.write("example.rul", text);
        std::string output = run_shell_in_process("rules " + path + "\n").output;
        std::smatch counts;
        ASSERT_TRUE(std::regex_search(output, counts, std::regex("Rules processed (\\d+), implicit (\\d+)\n")))
            << text << output.substr(startup_text().size());
        EXPECT_EQ(std::stoi(counts[1]) + std::stoi(counts[2]), content_lines(text)) << text;
    }
}

TEST(ManPages, EveryEmulatorOptionHasItsEntry)
{
    program_result help = run_program(BRINDLESIM_PATH, {"--help"}, "");
    ASSERT_EQ(help.status, 0);
    std::set<std::string> options;
    const std::regex option_line("^  (--[a-z][a-z-]*)");
    std::istringstream lines(help.output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch option;
        if (std::regex_search(line, option, option_line))
            options.insert(option[1]);
    }
    ASSERT_GE(options.size(), 30u) << help.output;
    const auto entries = tagged_entries(page_section(read_page("brindlesim.1"), "OPTIONS"));
    for (const std::string &option : options)
        EXPECT_TRUE(entries.count(option)) << "brindlesim.1 has no entry for " << option;
}

} // namespace
