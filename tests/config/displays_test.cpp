// The displays on images that no reading makes: they show what the
// fields hold and never read past a field.
#include "config_fixture.h"

#include "config/displays.h"
#include "tests/support/console_capture.h"

#include <string>

namespace {

using Displays = config_test;

// Every text field is filled to its full width with no terminator, and the count is set past the 8
// slots. This proves the display prints exactly each field's width and never reads into the next
// field.
TEST_F(Displays, FieldsWithoutTerminatorsAndOddValues)
{
    tested.config.run_mode = 0;
    // The code byte 0xA3 still shows as "#", because the display drops bit 7 of the code.
    tested.config.beacon_icon = 0x2FA3; // bit 7 of the code is not shown
    std::memcpy(tested.config.station_call, "ABCDEFGH", 8);
    std::memcpy(tested.config.beacon_comment, std::string(44, 'c').data(), 44);
    std::memcpy(tested.config.control_call, "0123456789", 10);
    std::memcpy(tested.config.digi_path, std::string(64, 'd').data(), 64);
    // The count of 9 is printed as given, but only the 8 existing slots are listed.
    tested.digi_path_count = 9;
    std::string text = capture_output([&] { dconfigure(tested.config, tested.digi_path_count); });
    EXPECT_NE(text.find("Station Call\tABCDEFGH\tSSID 0\t\tRun Mode Off\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tIcon /#\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nBeacon Comment: " + std::string(44, 'c') + "\nControl Call: 0123456789\nNSR"),
              std::string::npos)
        << text;
    std::string slots = std::string(8, 'd');
    for (int i = 1; i < 8; ++i)
        slots += "," + std::string(8, 'd');
    EXPECT_NE(text.find("\nDigi Path[9]: " + slots + "\nLog Port"), std::string::npos) << text;
}

// Builds one substitution and one delete entry by hand. Stored SSIDs are doubled, so match_ssid 30
// and octet 0x60 + 30 both show as -15. The delete row shows its match index 0 as "*" and its call
// with a trailing "*".
TEST_F(Displays, PathEditRowsFromTheirFlags)
{
    tested.config.subst_count = 1;
    tested.config.delete_count = 1;
    // A substitution whose list holds a full 6-character call at SSID 15.
    path_edit &sub = tested.config.path_edits[0];
    std::memcpy(sub.match_call, "ABCDEF", 6);
    sub.match_ssid = 30;
    sub.match_index = 8;
    sub.action_index = 1;
    sub.subst_index = 0;
    sub.edit_flags = 0x41;
    subst_path &list = tested.config.subst_paths[0];
    std::memcpy(list.digis[0].call, "N0CALL", 6);
    list.digis[0].ssid_octet = 0x60 + 30;
    std::memcpy(list.digis[1].call, "X", 1);
    list.digis[1].ssid_octet = 0xFE; // SSID 15, repeated
    list.count = 2;
    path_edit &del = tested.config.path_edits[1];
    std::memcpy(del.match_call, "AB", 2);
    del.match_index = 0;
    del.action_index = 3;
    del.edit_flags = 0x12;
    std::string text = capture_output([&] { deditpath(tested.config); });
    // The table sizes are 8 entries times the entry size: 8 × 77 = 616 and 8 × 12 = 96.
    EXPECT_EQ(text, "Path Substitution: Count  1, Max  8, Entry size 77, Table size 616\n"
                    "Path Delete:       Count  1, Max  8, Entry size 12, Table size  96\n"
                    "#  Type MIndx Match      AIndx Substitution Digi Path\n"
                    "\n"
                    "1   Sub   8   ABCDEF-15    1   N0CALL-15,X-15*\n"
                    "2   Del   *   AB*          3\n");
}

} // namespace
