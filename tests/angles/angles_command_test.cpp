/*
 * Checks that the help text for angles keeps its fixed format lines, that every example it shows
 * is accepted silently by dmctodeg, and that the angles command prints it. The examples are taken
 * from the help text itself: the three "Examples:" headings are found first. The first two
 * headings are each followed by one line of blank-separated values. The third is followed, through
 * to the end of the text, by DMC lines that each hold a value, a tab and a "#" comment.
 */
#include "angles/angle_help.h"
#include "angles/dmctodeg.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Uses getline, so a last line with no line end is still one entry, and "\n\n" yields an empty
// line.
std::vector<std::string> help_lines()
{
    std::vector<std::string> lines;
    std::istringstream text(angle_help);
    std::string line;
    while (std::getline(text, line))
        lines.push_back(line);
    return lines;
}

std::string without_leading_tabs(const std::string &line)
{
    // Only tabs are stripped, so a tab-indented "Examples:" matches, while a line made only of
    // tabs becomes empty.
    size_t start = line.find_first_not_of('\t');
    return start == std::string::npos ? std::string() : line.substr(start);
}

// dmctodeg on a sample; fails the test when it refuses or prints anything.
float accepted_angle(const std::string &sample)
{
    console_capture console;
    float value = dmctodeg(sample.c_str());
    EXPECT_NE(value, ANGLE_INVALID) << "sample \"" << sample << "\"";
    EXPECT_EQ(console.text(), "") << "sample \"" << sample << "\"";
    return value;
}

TEST(AngleHelp, HoldsTheFixedLinesAndNoFinalLineEnd)
{
    const std::string help = angle_help;
    ASSERT_FALSE(help.empty());
    // The command adds its own line end after the text, which is why the last test expects
    // angle_help followed by one "\n".
    EXPECT_NE(help.back(), '\n');
    // rfind with a start position of 0 matches only at the very beginning, so this checks the text
    // as a prefix.
    EXPECT_EQ(help.rfind("Colon, Dotted and DMC formats for Angles, Latitudes and Longitudes\n\n", 0), 0u);
    // Each expected line is wrapped in line ends on both sides, so it must appear as whole lines
    // and not as part of a longer line.
    for (const char *line : {"\t [s]DD:MM:SS[.F*]\t\tfor Latitudes", "\t[s]DDD:MM:SS[.F*]\t\tfor Longitudes",
                             "\t [s]DD.MM.[F*]\t\tfor Latitudes", "\t[s]DDD.MM.[F*]\t\tfor Longitudes",
                             "\tD, d\tDegrees\n\tM, m\tMinutes\n\tC, c\tseConds",
                             "\tN, n\tNorth\n\tS, s\tSouth\n\tE, e\tEast\n\tW, w\tWest"})
        EXPECT_NE(help.find(std::string("\n") + line + "\n"), std::string::npos) << line;
}

// Every sample value that the help text shows is taken from the text itself
// and must be accepted silently; the DMC samples marked as the same value
// must give the first one's result.
TEST(AngleHelp, EverySampleIsAccepted)
{
    std::vector<std::string> lines = help_lines();
    std::vector<size_t> example_heads;
    for (size_t i = 0; i < lines.size(); ++i)
        if (without_leading_tabs(lines[i]) == "Examples:")
            example_heads.push_back(i);
    // The three headings are taken in order: Colon, Dotted, then DMC.
    ASSERT_EQ(example_heads.size(), 3u);

    // Colon and Dotted: one line of values after the heading.
    int plain_samples = 0;
    for (size_t section = 0; section < 2; ++section) {
        ASSERT_LT(example_heads[section] + 1, lines.size());
        std::istringstream values(lines[example_heads[section] + 1]);
        std::string sample;
        while (values >> sample) {
            accepted_angle(sample);
            ++plain_samples;
        }
    }
    EXPECT_GT(plain_samples, 0);

    // DMC: one value per line, then tabs and a comment.
    std::vector<std::string> samples;
    std::vector<std::string> comments;
    // Every line after the third heading must hold both a tab and a '#', so the DMC block has to
    // be the last thing in the help text.
    for (size_t i = example_heads[2] + 1; i < lines.size(); ++i) {
        std::string line = without_leading_tabs(lines[i]);
        size_t tab = line.find('\t');
        size_t hash = line.find('#');
        ASSERT_NE(tab, std::string::npos) << line;
        ASSERT_NE(hash, std::string::npos) << line;
        samples.push_back(line.substr(0, tab));
        comments.push_back(line.substr(hash));
    }
    ASSERT_GE(samples.size(), 2u);
    const float first = accepted_angle(samples[0]);
    int same_count = 0;
    // The first DMC sample is the reference. Samples whose comment says "the same" must match it,
    // and every other sample must come out negative.
    for (size_t i = 1; i < samples.size(); ++i) {
        float value = accepted_angle(samples[i]);
        if (comments[i].find("the same") != std::string::npos) {
            EXPECT_FLOAT_EQ(value, first) << samples[i];
            ++same_count;
        } else {
            EXPECT_LT(value, 0.0f) << samples[i];
        }
    }
    EXPECT_GT(same_count, 0);
}

TEST(AnglesCommand, PrintsTheHelpAndIgnoresFurtherWords)
{
    // The extra words after "angles" print no error. After the command that follows, only a second
    // prompt is expected, and the run ends with status 0.
    program_result run = run_shell_in_process("angles extra words\nx\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, startup_text() + "Command> " + angle_help + "\n" + "Command> ");
}

} // namespace
