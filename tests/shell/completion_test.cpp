// What Tab completes: which word of a line, and into what.
#include "shell/completion.h"

#include "commands/command_table.h"

#include "tests/support/console_capture.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(Completion, TheWordUnderTheCursorIsTakenAsTheCommandsTakeIt)
{
    using kind = completion_kind;
    const struct {
        const char *typed;
        completion_kind kind;
        int start;
    } cases[] = {
        {"", kind::command_word, 0},
        {"co", kind::command_word, 0},
        {" ,\tco", kind::command_word, 3},
        {" ,", kind::command_word, 2},
        {"CONF", kind::command_word, 0},
        // configure and rules: the file name follows the one delimiter
        // that ends the command word, and only commas and tabs delimit it.
        {"conf ", kind::file_name, 5},
        {"configure st", kind::file_name, 10},
        {"configure  st", kind::file_name, 10},
        {"configure ,,st", kind::file_name, 12},
        {"r\tmy rules.r", kind::file_name, 2},
        {"configure a,b", kind::nothing, 0},
        {"configure a\tb", kind::nothing, 0},
        // firmware: the port word first.
        {"firmware 1 fw", kind::file_name, 11},
        {"f com3 ", kind::file_name, 7},
        {"firmware 1", kind::nothing, 0},
        {"firmware ", kind::nothing, 0},
        // No file name to complete, or no command that takes one.
        {"dconfigure x", kind::nothing, 0},
        {"connect 1", kind::nothing, 0},
        {"c x", kind::nothing, 0},
        {"zork x", kind::nothing, 0},
        // The line is the previous one again.
        {".conf", kind::nothing, 0},
    };
    for (const auto &c : cases) {
        completion_target target = find_completion_target(c.typed);
        EXPECT_EQ(target.kind, c.kind) << '"' << c.typed << '"';
        if (c.kind != kind::nothing) {
            EXPECT_EQ(target.start, c.start) << '"' << c.typed << '"';
        }
    }
}

// Completion follows the table: the argument a row marks as a file name
// is completed, after as many words as come before it; no other.
TEST(Completion, TheTableSaysWhichArgumentIsAFileName)
{
    int file_rows = 0;
    for (const command_entry &row : command_table) {
        SCOPED_TRACE(row.name);
        if (row.id == CMD_REPEAT)
            continue; // a line that begins with a dot is the previous line
        std::string typed = std::string(row.name) + " ";
        for (int32_t before = 1; before < row.file_argument; ++before)
            typed += "1 ";
        const completion_target at_name = find_completion_target((typed + "fi").c_str());
        if (row.file_argument == 0) {
            EXPECT_EQ(at_name.kind, completion_kind::nothing);
            continue;
        }
        ++file_rows;
        EXPECT_EQ(at_name.kind, completion_kind::file_name);
        EXPECT_EQ(at_name.start, static_cast<int>(typed.size()));
        // A blank belongs to the name; a comma ends it.
        EXPECT_EQ(find_completion_target((typed + "my fi").c_str()).kind, completion_kind::file_name);
        EXPECT_EQ(find_completion_target((typed + "fi,x").c_str()).kind, completion_kind::nothing);
    }
    EXPECT_EQ(file_rows, 3); // configure, rules, firmware
}

TEST(Completion, CommandWordsFollowTheAbbreviationRule)
{
    const struct {
        const char *word;
        int candidates;
        const char *text;
    } cases[] = {
        {"conf", 1, "configure "},
        {"CONF", 1, "configure "},
        {"configure", 1, "configure "},
        {"c", 2, "con"},
        {"con", 2, "con"},
        {"conn", 1, "connect "},
        {"d", 5, "d"},
        {"dr", 1, "drules "},
        {"x", 1, "x "},
        {"q", 1, "quit "},
        {"?", 1, "? "},
        {"", 18, ""},
        {"zork", 0, ""},
        {"helpme", 0, ""},
        {"configures", 0, ""},
    };
    for (const auto &c : cases) {
        completion result{};
        complete_command(c.word, &result);
        EXPECT_EQ(result.candidates, c.candidates) << c.word;
        EXPECT_STREQ(result.text.data(), c.text) << c.word;
    }
}

class CompletionFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The test's own folder, removed when the test ends.
        folder_ = test_folder();
        for (const char *name : {"station.cfg", "station.rul", "my site.cfg", ".hidden", "a,b.cfg", "tab\tname"})
            std::ofstream(folder_ + "/" + name) << "";
        std::filesystem::create_directory(folder_ + "/setups");
        std::filesystem::create_directory_symlink(folder_ + "/setups", folder_ + "/linked");
    }
    std::string folder_;
};

TEST_F(CompletionFiles, NamesCompleteAsFarAsTheyAgree)
{
    const std::string f = folder_ + "/";
    const struct {
        std::string word;
        int candidates;
        std::string text;
    } cases[] = {
        {f + "sta", 2, f + "station."},
        {f + "station.c", 1, f + "station.cfg"},
        {f + "station.cfg", 1, f + "station.cfg"},
        // A folder, also behind a link, takes its slash.
        {f + "se", 1, f + "setups/"},
        {f + "li", 1, f + "linked/"},
        // Blanks belong to names; commas and tabs cannot.
        {f + "my", 1, f + "my site.cfg"},
        {f + "a", 0, f + "a"},
        {f + "tab", 0, f + "tab"},
        // Hidden names only when asked for.
        {f + ".h", 1, f + ".hidden"},
        {f, 5, f},
        {f + "none/x", 0, f + "none/x"},
    };
    for (const auto &c : cases) {
        completion result{};
        complete_file_name(c.word.c_str(), &result);
        EXPECT_EQ(result.candidates, c.candidates) << c.word;
        EXPECT_EQ(std::string(result.text.data()), c.text) << c.word;
    }
}

TEST_F(CompletionFiles, ListsShowTheCandidates)
{
    console_capture console;
    list_file_names((folder_ + "/s").c_str(), console.out());
    list_commands("d", console.out());
    const std::string text = console.text();

    const std::string files = text.substr(0, text.find("\n", 1) + 1);
    EXPECT_EQ(files.front(), '\n');
    EXPECT_EQ(files.size(), std::string("\nstation.cfg  station.rul  setups/  \n").size()) << files;
    for (const char *name : {"station.cfg  ", "station.rul  ", "setups/  "})
        EXPECT_NE(files.find(name), std::string::npos) << name;
    EXPECT_EQ(text.substr(files.size()), "\ndconfigure  drules  deditpath  disconnect  download  \n");
}

TEST_F(CompletionFiles, ListsShowControlCharactersEscaped)
{
    // Names that would retitle the window, ring, erase or move the cursor
    // if written raw; bytes from 0x80 up are text of other scripts.
    const std::string odd = folder_ + "/odd/";
    std::filesystem::create_directory(odd);
    const struct {
        const char *name;
        const char *shown;
    } cases[] = {
        {"\x1b]0;title\x07x", "\\x1B]0;title\\x07x"},
        {"del\x7f", "del\\x7F"},
        {"\x01\x1f", "\\x01\\x1F"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto &c : cases) {
        std::ofstream(odd + c.name) << "";
        console_capture console;
        list_file_names((odd + c.name).c_str(), console.out());
        EXPECT_EQ(console.text(), std::string("\n") + c.shown + "  \n") << c.shown;
        std::filesystem::remove(odd + c.name);
    }
}

} // namespace
