// The console's record of what stands on its current line.
#include "common/console.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Console, CurrentLineIsTheTextSinceTheLastLineEnd)
{
    // Each case gives the writes made on a fresh line, whether the current line must be known, and
    // its text when it is.
    const struct {
        std::vector<std::string> writes;
        bool known;
        std::string line;
    } cases[] = {
        {{"Command> "}, true, "Command> "},
        {{"\a\aWARNING!\nDo you want to continue (n or y)? [n]: "}, true, "Do you want to continue (n or y)? [n]: "},
        {{"(yes|", "no) [no]: "}, true, "(yes|no) [no]: "},
        {{"Sent 12%", "\r 40s TTC"}, true, " 40s TTC"},
        {{"Disconnected\n"}, true, ""},
        {{std::string(255, 'w')}, true, std::string(255, 'w')},
        // Longer than the record, or written past it: not known until the
        // next line begins.
        {{std::string(256, 'w')}, false, ""},
        {{std::string(300, 'w'), "more"}, false, ""},
        {{std::string(300, 'w'), "\nok"}, true, "ok"},
        {{std::string(5000, 'w') + "\n", "tail"}, false, ""},
    };
    for (const auto &c : cases) {
        capture_output([&] {
            // Ends whatever line the previous case left, so every case starts on an empty line.
            con_put_line("");
            for (const std::string &text : c.writes)
                con_print("%s", text.c_str());
        });
        // Null stands for a line that is not known.
        const char *line = con_current_line();
        if (!c.known) {
            EXPECT_EQ(line, nullptr) << c.writes.front().substr(0, 40);
        } else {
            ASSERT_NE(line, nullptr) << c.writes.front().substr(0, 40);
            EXPECT_EQ(std::string(line), c.line) << c.writes.front().substr(0, 40);
        }
    }
    // Every way of writing is seen.
    capture_output([] {
        con_put_line("first");
        con_put_text("second ");
        con_write("third", 5);
    });
    EXPECT_STREQ(con_current_line(), "second third");
}

} // namespace
