// Whole images and whole displays for small configuration files.
#include "config_fixture.h"

#include "config/displays.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_folder.h"

#include <string>

namespace {

// BRINDLE_TEST_DATA is the root folder of the checked-in configuration files, and this builds a
// path inside its config folder.
std::string data_file(const char *name)
{
    return std::string(BRINDLE_TEST_DATA) + "/config/" + name;
}

// The path edit listing with both counts at zero, which prints only the two header lines.
const std::string no_path_edits = "Path Substitution: Count  0, Max  8, Entry size 77, Table size 616\n"
                                  "Path Delete:       Count  0, Max  8, Entry size 12, Table size  96\n";

// The display of the defaults with the given implicit rule action.
std::string default_display(const char *implicit)
{
    // Every field holds its default, so the station call shows "NOTSET", the SSID 0 and the path
    // an empty "[0]: ".
    return defaults_display("NOTSET", 0, "[0]: ", implicit);
}

// Captures both displays of the fixture's session, so each test can compare the whole printed
// text.
class GoldenTest : public config_test {
  protected:
    std::string dconfigure_text() const
    {
        return capture_output([&] { dconfigure(tested.config, tested.digi_path_count); });
    }

    std::string deditpath_text() const
    {
        return capture_output([&] { deditpath(tested.config); });
    }
};

// Before any reading the implicit action is still 0 and displays as "?". A reading sets it to pass
// (see read_defaults).
TEST_F(GoldenTest, DefaultsBeforeAnyReading)
{
    EXPECT_TRUE(same_image(default_image().b, working_image()));
    EXPECT_EQ(dconfigure_text(), default_display("?"));
    EXPECT_EQ(deditpath_text(), no_path_edits);
}

TEST_F(GoldenTest, CommentsAndBlankLinesOnlyKeepTheDefaults)
{
    // Holds only comment lines ("#", "/" or ";", indented or not), an empty line, and a line of
    // blanks and a comma. None of them counts as an item.
    std::string path = write_temp_file("comments.cfg", "# a comment\n\n   \t,\n/ slash\n; semicolon\n  # indented\n");
    reading r = read_config(path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "Configuration items processed 0\n");
    // The session records that a reading took place, even though it counted zero items.
    EXPECT_EQ(tested.config_processed, 1);
    EXPECT_TRUE(same_image(read_defaults().b, working_image()));
    EXPECT_EQ(dconfigure_text(), default_display("Pass"));
}

// The image station.cfg must produce, built from the defaults a reading starts with.
expected_image station_image()
{
    expected_image e = read_defaults();
    e.u32(off::host_baud, 9600);
    e.u32(off::gps_baud, 4800);
    e.u32(off::tnc_baud, 4800);
    e.u32(off::altitude, 304);
    // "AB1Z" and its terminator over "NOTSET": the last "T" of the default stays behind.
    e.text(off::station_call, "AB1Z");
    e.u8(off::station_call + 4, 0);
    e.u16(off::ssid, 7);
    e.u16(off::wide_max, 2);
    e.u16(off::wide_total, 5);
    e.u16(off::relay_drop, 1);
    // Like the table case with one uitrace line, the switch flips from 0 to 0xFFFF.
    e.u16(off::ui_trace, 0xFFFF);
    e.u16(off::nsr, 1);
    e.u16(off::have_gps, 1);
    e.u16(off::dupe_window, 30);
    e.u16(off::beacon_interval, 900);
    e.u8(off::beacon_icon, 'K');
    e.u8(off::beacon_icon + 1, '\\');
    e.u16(off::log_port, 0);
    e.u16(off::halt_on_error, 1);
    e.u16(off::drop_mangled, 0);
    e.u16(off::fix_valid, 0);
    e.u16(off::pass_no_position, 1);
    e.u16(off::call_rate_limit, 120);
    e.text(off::digi_path, "WIDE1-1");
    e.text(off::digi_path + 8, "WIDE2-2");
    // Eight characters fill the third slot, so it gets no terminator.
    e.text(off::digi_path + 16, "ABCDEFGH");
    e.text(off::beacon_comment, "Hello, world / 73");
    e.text(off::control_call, "AB1Z-15");
    return e;
}

// The call shows right-aligned to six places ("  AB1Z"), and the eight-character third digipath
// entry is shown whole.
const char station_display[] = "Configuration Version 2.83a\n"
                               "Station Call\t  AB1Z\tSSID 7\t\tRun Mode On\n"
                               "Base Lat  45.000000\tLon   -90.00000    Altitude 304 meters\n"
                               "Host baud\t9600\n"
                               "GPS  baud\t4800\n"
                               "TNC  baud\t4800\n"
                               "WIDE Max 2\tWIDE Total 5\n"
                               "Dupe Window 30 sec.\tCall Rate Limit 120 sec.\n"
                               "Beacon 900 sec.\tIcon \\K\n"
                               "Beacon Comment: Hello, world / 73\n"
                               "Control Call: AB1Z-15\n"
                               "NSR: Enabled\tRelay Drop: Enabled\n"
                               "Digi Path[3]: WIDE1-1,WIDE2-2,ABCDEFGH\n"
                               "Log Port: No\n"
                               "UITrace: Yes\tHave GPS: Yes\n"
                               "Fix Valid: No\tPass packets without valid position: Yes\n"
                               "Halt On Error: Yes\tDrop Mangled Packet: No\n"
                               "Rule count 0\tImplicit Rule Action: Pass\n";

TEST_F(GoldenTest, StationFileGivesItsWholeImageAndDisplay)
{
    reading r = read_config(data_file("station.cfg"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "Configuration items processed 24\n");
    EXPECT_TRUE(same_image(station_image().b, working_image()));
    EXPECT_EQ(tested.digi_path_count, 3);
    EXPECT_EQ(dconfigure_text(), station_display);
    EXPECT_EQ(deditpath_text(), no_path_edits);
}

TEST_F(GoldenTest, CrLfFileReadsLikeItsLfTwin)
{
    // Puts a carriage return before every line feed, so each line of the original ends in CR LF.
    std::string text = read_file(data_file("station.cfg"));
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    reading r = read_config(write_temp_file("station-crlf.cfg", crlf));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "Configuration items processed 24\n");
    EXPECT_TRUE(same_image(station_image().b, working_image()));
    EXPECT_EQ(dconfigure_text(), station_display);
}

// The second reading writes the same values over the first, leaving even the "T" after "AB1Z\0" in
// place. So nothing builds up between readings.
TEST_F(GoldenTest, ReadingTwiceGivesTheSameImageAndDisplay)
{
    ASSERT_EQ(read_config(data_file("station.cfg")).code, 0);
    ASSERT_EQ(read_config(data_file("station.cfg")).code, 0);
    EXPECT_TRUE(same_image(station_image().b, working_image()));
    EXPECT_EQ(dconfigure_text(), station_display);
}

// Seven lines give four substitutions and three deletes. Both kinds share one path edit table in
// file order, while each substitution points at its own list.
TEST_F(GoldenTest, PathEditFileGivesItsWholeImageAndListing)
{
    reading r = read_config(data_file("path_edits.cfg"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "Configuration items processed 7\n");

    expected_image e = read_defaults();
    e.u16(off::subst_count, 4);
    e.u16(off::delete_count, 3);
    e.edit(0, "WIDE", 0, 1, 1, 0, 0x11);
    e.digi(0, 0, "RELAY", 0xE0);
    e.digi(0, 1, "WIDE2", 0x62);
    e.edit(1, "WIDE1", 2, 1, 1, 0, 0x42);
    e.edit(2, "", 0, 0, 0, 0, 0x32);
    e.edit(3, "WIDE2", 4, 2, 2, 1, 0x41);
    e.digi(1, 0, "WIDE2", 0xE0);
    e.edit(4, "AB1Z", 4, 2, 2, 2, 0x41);
    e.digi(2, 0, "CD2Y", 0xEA);
    e.edit(5, "AB-3", 0, 0, 0, 3, 0x11);
    e.digi(3, 0, "N0CALL", 0x62);
    const char *letters[] = {"A", "B", "C", "D", "E", "F", "G"};
    // List 3 ends with seven one-letter digis after N0CALL, which fills all 8 entries of the list.
    for (int j = 0; j < 7; ++j)
        e.digi(3, j + 1, letters[j], 0xE0);
    e.edit(6, "AB1Z", 0, 8, 8, 0, 0x02);
    EXPECT_TRUE(same_image(e.b, working_image()));

    EXPECT_EQ(deditpath_text(), "Path Substitution: Count  4, Max  8, Entry size 77, Table size 616\n"
                                "Path Delete:       Count  3, Max  8, Entry size 12, Table size  96\n"
                                "#  Type MIndx Match      AIndx Substitution Digi Path\n"
                                "\n"
                                "1   Sub   1   WIDE*        1   RELAY*,WIDE2-1\n"
                                "2   Del   1   WIDE1-1      1\n"
                                "3   Del   *   *            *\n"
                                "4   Sub   2   WIDE2-2      2   WIDE2*\n"
                                "5   Sub   2   AB1Z-2       2   CD2Y-5*\n"
                                "6   Sub   *   AB-3*        *   N0CALL-1,A*,B*,C*,D*,E*,F*,G*\n"
                                "7   Del   8   AB1Z         8\n");
    EXPECT_EQ(dconfigure_text(), default_display("Pass"));
}

TEST_F(GoldenTest, PositionFileGivesItsWholeImageAndDisplay)
{
    reading r = read_config(data_file("position.cfg"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "Configuration items processed 2\n");
    // The position file changes only the two floats, so all other bytes must match the defaults of
    // a reading.
    expected_image e = read_defaults();
    e.f32(off::base_lat, -45.5f);
    e.f32(off::base_lon, -122.25f);
    EXPECT_TRUE(same_image(e.b, working_image()));
    std::string display = dconfigure_text();
    EXPECT_NE(display.find("\nBase Lat -45.500000\tLon  -122.25000    Altitude 0 meters\n"), std::string::npos)
        << display;
}

TEST_F(GoldenTest, RulesFieldsSurviveAReadingAndShowInTheDisplay)
{
    // Each case is an implicit action set before the reading and the value expected after it. 0x64
    // and 0x70 survive as Drop and Pass, while 0 and 0x41 are replaced by 0x70.
    struct {
        uint16_t implicit_before;
        uint16_t implicit_after;
        const char *shown;
    } cases[] = {{0x64, 0x64, "Drop"}, {0x70, 0x70, "Pass"}, {0, 0x70, "Pass"}, {0x41, 0x70, "Pass"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.implicit_before);
        // Only the image is reset here, not the whole session, so the rule count and implicit
        // action set below are what the reading sees.
        tested.config = default_config;
        tested.config.rule_count = 5;
        tested.config.implicit_action = c.implicit_before;
        ASSERT_EQ(read_config(data_file("path_edits.cfg")).code, 0);
        // A file with only path edits must leave the rule count it found.
        EXPECT_EQ(tested.config.rule_count, 5);
        EXPECT_EQ(tested.config.implicit_action, c.implicit_after);
        std::string display = dconfigure_text();
        EXPECT_NE(display.find(std::string("Rule count 5\tImplicit Rule Action: ") + c.shown + "\n"), std::string::npos)
            << display;
    }
}

} // namespace
