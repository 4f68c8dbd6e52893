// The first session that the manual page, the README and the Windows
// guide show is a real one: the same commands, typed at the utility with
// the emulated device on the port they connect to, print exactly what
// they show.
#include "tests/man/man_page.h"

#include "tests/support/program_run.h"
#include "tests/support/sim_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace {

const std::string PROMPT = "Command> ";

// The README's first session: the indented block under its heading.
std::string readme_session()
{
    std::istringstream lines(read_file(std::string(BRINDLE_SOURCE_DIR) + "/README.md"));
    std::string block;
    bool under_heading = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("## ", 0) == 0) {
            if (under_heading && !block.empty())
                break;
            under_heading = line == "## A first session";
        } else if (under_heading && line.rfind("    ", 0) == 0) {
            block += line.substr(4) + "\n";
        } else if (under_heading && !block.empty()) {
            break;
        }
    }
    return block;
}

// Types the transcript's commands in the folder, with the device on COM
// `port`, and compares what the utility prints (bell characters aside)
// with the transcript.
void expect_real_session(const std::string &transcript, const std::string &folder, const std::string &where,
                         int port = 1)
{
    SCOPED_TRACE(where);
    ASSERT_EQ(transcript.rfind(PROMPT, 0), 0u) << transcript;
    std::string input;
    std::string expected = startup_text();
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(PROMPT, 0) == 0) {
            input += line.substr(PROMPT.size()) + "\n";
            expected += PROMPT;
        } else {
            expected += line + "\n";
        }
    }
    sim_device device;
    ASSERT_TRUE(device.started());
    // In the folder of the page's files, standard error joined to the
    // output as the operator sees it.
    program_result r = run_program("/bin/sh", {"-c", "exec 2>&1; cd \"$0\" && exec \"$1\"", folder, BRINDLEHOST_PATH},
                                   input, {device.env(port)});
    std::string output = r.output;
    output.erase(std::remove(output.begin(), output.end(), '\a'), output.end());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(output, expected);
}

TEST(FirstSession, TheManualPageShowsARealSession)
{
    const auto blocks = example_blocks(page_section(read_page("brindlehost.1"), "DESCRIPTION"));
    ASSERT_FALSE(blocks.empty());
    // The page names the files as they lie in the examples folder.
    expect_real_session(blocks.front(), std::string(BRINDLE_SOURCE_DIR) + "/examples", "brindlehost.1");
}

TEST(FirstSession, TheReadmeShowsARealSession)
{
    // The README's session runs where scripts/start.sh starts the utility.
    expect_real_session(readme_session(), BRINDLE_SOURCE_DIR, "README.md");
}

TEST(FirstSession, TheWindowsGuideShowsARealSession)
{
    const auto blocks = example_blocks(page_section(read_page("windows-guide.7"), "A FIRST SESSION"));
    ASSERT_FALSE(blocks.empty());
    // Windows names the example files with backslashes, where the Linux
    // build reads slashes; the rest is the same on both.
    std::string transcript = blocks.front();
    std::replace(transcript.begin(), transcript.end(), '\\', '/');
    expect_real_session(transcript, BRINDLE_SOURCE_DIR, "windows-guide.7", 3);
}

} // namespace
