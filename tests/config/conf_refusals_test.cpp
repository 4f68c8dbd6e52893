// Every refusal of the configuration reader: its message, its code, and
// what the image holds afterwards (the defaults plus the earlier lines).
#include "config_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_folder.h"

#include <functional>
#include <string>

namespace {

// Three accepted lines stand before every refused one.
const char prefix[] = "call ab1z\n"
                      "digipath a,b\n"
                      "deletepath 1 X 1\n";
constexpr int prefix_lines = 3;

expected_image prefix_image()
{
    expected_image e = read_defaults();
    e.text(off::station_call, "AB1Z");
    e.u8(off::station_call + 4, 0);
    e.text(off::digi_path, "A");
    e.text(off::digi_path + 8, "B");
    e.u16(off::delete_count, 1);
    e.edit(0, "X", 0, 1, 1, 0, 0x02);
    return e;
}

enum class check {
    whole,
    tail
};

struct refusal {
    const char *line; // the refused line
    int32_t code;
    const char *message; // '@' stands for the file name and line number
    check output = check::whole;
    const char *before = "";                         // more accepted lines before it
    std::function<void(expected_image &)> changed{}; // what those lines and the refused one store
    bool edit_partial = false; // the refused path edit may leave data in the unused entry and list
};

const refusal refusals[] = {
    // keywords
    {"callsign x", -7, "\a\aError: @: command callsign invalid: callsign x\n"},
    {"c ab1z", -7, "\a\aError: @: Ambiguous command: c: c ab1z\n"},
    // line speeds
    {"host", -11, "\a\aError: @: missing Baud argument: host\n"},
    {"gps # 9600", -8, "\a\aError: @: missing Baud argument: gps # 9600\n"},
    {"tnc 12345", -11, "\a\aError: @: invalid Baud argument: 12345: tnc 12345\n"},
    {"host 0", -11, "get_baud: Error: invalid baud: 0\n\a\aError: @: invalid Baud argument: 0: host 0\n"},
    // station call and SSID
    {"call", -11, "\a\aError: @: missing Call Sign argument: call\n"},
    {"call # AB1Z", -8, "\a\aError: @: missing Call Sign argument: call # AB1Z\n"},
    {"call ab1zxyz", -11, "\a\aError: @: invalid Call Sign argument: too long: call ab1zxyz\n"},
    // control characters never reach the device, nor the terminal
    {"call N0\x01\x1bX", -11,
     "\a\aError: @: invalid Call Sign argument: control character \\x01: call N0\\x01\\x1BX\n"},
    {"ssid", -11, "\a\aError: @: missing SSID argument: ssid\n"},
    {"ssid ;5", -8, "\a\aError: @: missing SSID argument: ssid ;5\n"},
    {"ssid 16", -11, "\a\aError: @: invalid SSID argument range [0..15]: 16: ssid 16\n"},
    {"ssid 0x10", -11, "\a\aError: @: invalid SSID argument range [0..15]: 16: ssid 0x10\n"},
    {"ssid -1", -11, "\a\aError: @: invalid SSID argument range [0..15]: -1: ssid -1\n"},
    // position
    {"position", -11, "\a\aError: @: missing Station Latitude argument: position\n"},
    {"position 45", -11, "\a\aError: @: invalid Station Latitude argument: 45: position 45\n", check::tail},
    {"position 45:30:00", -11, "\a\aError: @: missing Station Longitude argument: position 45:30:00\n", check::whole,
     "", [](expected_image &e) { e.f32(off::base_lat, 45.5f); }},
    {"position 45:30:00 ; -122:15:00", -8,
     "\a\aError: @: missing Station Longitude argument: position 45:30:00 ; -122:15:00\n", check::whole, "",
     [](expected_image &e) { e.f32(off::base_lat, 45.5f); }},
    {"base 45:30:00 x", -11, "\a\aError: @: invalid Station Longitude argument: x: base 45:30:00 x\n", check::tail, "",
     [](expected_image &e) { e.f32(off::base_lat, 45.5f); }},
    {"lat", -11, "\a\aError: @: missing Station Latitude argument: lat\n"},
    // a latitude beyond a pole is not stored
    {"position 91:00:00 -93:00:00", -11,
     "\a\aError: @: invalid Station Latitude argument range [-90..90]: 91.000000: position 91:00:00 -93:00:00\n"},
    {"lat -90:30:00", -11, "\a\aError: @: invalid Station Latitude argument range [-90..90]: -90.500000: lat -90:30:00\n"},
    {"lat 1:2", -11, "\a\aError: @: invalid Station Latitude argument: 1:2: lat 1:2\n", check::tail},
    {"lon", -11, "\a\aError: @: missing Station Longitude argument: lon\n"},
    {"lon 1.5", -11, "\a\aError: @: invalid Station Longitude argument: 1.5: lon 1.5\n", check::tail},
    // WIDEn-N limits
    {"widemax", -11, "\a\aError: @: missing n argument: widemax\n"},
    {"widetotal ; 2", -8, "\a\aError: @: missing n argument: widetotal ; 2\n"},
    {"widemax 7", -11, "\a\aError: @: invalid n argument range [1..6]: 7: widemax 7\n"},
    {"widetotal 0", -11, "\a\aError: @: invalid n argument range [1..6]: 0: widetotal 0\n"},
    {"widemax 5", -11, "\a\aError: @: invalid n argument 5 must be <= WIDETOTAL: 4: widemax 5\n", check::whole,
     "widetotal 4\n", [](expected_image &e) { e.u16(off::wide_total, 4); }},
    {"widetotal 2", -11, "\a\aError: @: invalid n argument 2 must be >= WIDEMAX: 3: widetotal 2\n"},
    // switches
    {"nsr", -11, "\a\aError: @: missing y | n argument: nsr\n"},
    {"relaydrop / y", -8, "\a\aError: @: missing y | n argument: relaydrop / y\n"},
    // times
    {"dupewin", -11, "\a\aError: @: missing seconds argument: dupewin\n"},
    {"dupewin abc", -11, "\a\aError: @: invalid seconds argument range [5..500]: 0: dupewin abc\n"},
    {"dupewin 501", -11, "\a\aError: @: invalid seconds argument range [5..500]: 501: dupewin 501\n"},
    {"ratelimcall", -11, "\a\aError: @: missing seconds argument: ratelimcall\n"},
    {"ratelimcall 65536", -11, "\a\aError: @: invalid seconds argument range [0..65535]: 65536: ratelimcall 65536\n"},
    {"ratelimcall -1", -11, "\a\aError: @: invalid seconds argument range [0..65535]: -1: ratelimcall -1\n"},
    {"beacon # 600", -8, "\a\aError: @: missing seconds argument: beacon # 600\n"},
    {"beacon 5", -11, "\a\aError: @: invalid seconds argument range [0, 10..65535]: 5: beacon 5\n"},
    {"beacon 0x10000", -11, "\a\aError: @: invalid seconds argument range [0, 10..65535]: 65536: beacon 0x10000\n"},
    // digi path: a refused entry leaves the slots cleared and the entries before it stored
    {"digipath", -11, "\a\aError: @: missing Digi Path argument: digipath\n"},
    {"digipath # wide1-1", -8, "\a\aError: @: missing Digi Path argument: digipath # wide1-1\n"},
    {"digipath c,123456789", -11, "\a\aError: @: Digi Path[2]: 123456789 exceeds length 8: digipath c,123456789\n",
     check::whole, "",
     [](expected_image &e) {
         e.text(off::digi_path, "C");
         e.u8(off::digi_path + 8, 0); // "B" of the earlier line is cleared
     }},
    {"digipath wide1-1,x\x1b[2J", -11,
     "\a\aError: @: invalid Digi Path argument: control character \\x1B: digipath wide1-1,x\\x1B[2J\n"},
    // beacon comment and icon
    {"bcomment tab\tand bell\a", -11,
     "\a\aError: @: invalid Beacon Comment argument: control character \\x07: bcomment tab\tand bell\\x07\n"},
    {"bcomment", -11, "\a\aError: @: missing Beacon Comment argument: bcomment\n"},
    {"icon", -8, "\a\aError: @: missing Beacon Icon argument: icon\n"},
    {"icon x#", -8, "\a\aError: @: Icon Symbol ID must be one of / \\ 0..9 a..j A..Z: icon x#\n"},
    {"icon k#", -8, "\a\aError: @: Icon Symbol ID must be one of / \\ 0..9 a..j A..Z: icon k#\n"},
    {"icon /", -8, "\a\aError: @: Icon Code must be in range [!..~]: icon /\n"},
    {"icon /\x7f", -8, "\a\aError: @: Icon Code must be in range [!..~]: icon /\\x7F\n"},
    // control call and altitude
    {"controlcall", -11, "\a\aError: @: missing Control Call-SSID argument: controlcall\n"},
    {"controlcall ab1z-15xyz", -11,
     "\a\aError: @: invalid Control Call-SSID argument: too long (max is 9): controlcall ab1z-15xyz\n"},
    {"controlcall ab1z-1\x7f", -11,
     "\a\aError: @: invalid Control Call-SSID argument: control character \\x7F: controlcall ab1z-1\\x7F\n"},
    {"altitude", -11, "\a\aError: @: missing Altitude argument: altitude\n"},
    {"altitude # 100", -8, "\a\aError: @: missing Altitude argument: altitude # 100\n"},
    // path edits: their own message, the reader's code -11
    {"deletepath", -11, "\a\aError: @: argument(s) missing: Match Index\ndeletepath\n"},
    {"substitutepath 1 * 1 # A", -11,
     "\a\aError: @: argument(s) missing: Substitution Path\nsubstitutepath 1 * 1 # A\n", check::whole, "", nullptr,
     true},
    {"deletepath 1 x\x1b 1", -11, "\a\aError: @: Digi Match: invalid: control character \\x1B\ndeletepath 1 x\\x1B 1\n",
     check::whole, "", nullptr, true},
    {"substitutepath 1 * 1 relay,\x7fwide", -11,
     "\a\aError: @: Digi Substitution[2]: invalid: control character \\x7F\nsubstitutepath 1 * 1 relay,\\x7Fwide\n",
     check::whole, "", nullptr, true},
    {"deletepath 1 x 1", -11, "\a\aError: @: Duplicate Path Delete at entry 1\n", check::whole, "", nullptr, true},
};

std::string fill_in(const std::string &message, const std::string &where)
{
    std::string text = message;
    size_t at = text.find('@');
    if (at != std::string::npos)
        text.replace(at, 1, where);
    return text;
}

int count_lines(const char *text)
{
    int lines = 0;
    for (; *text != '\0'; ++text)
        lines += *text == '\n';
    return lines;
}

// Blanks the path edit entry and the list that the next edit would fill.
void mask_next_edit(image_bytes &b, const expected_image &prefix_state)
{
    int used = prefix_state.b[off::subst_count] + prefix_state.b[off::delete_count];
    int lists = prefix_state.b[off::subst_count];
    for (size_t i = 0; i < 12; ++i)
        b[off::edit(used) + i] = 0;
    for (size_t i = 0; i < 65; ++i)
        b[off::list(lists) + i] = 0;
}

TEST(ConfRefusals, EachRefusedLineEndsTheReadingAndKeepsTheEarlierLines)
{
    for (const refusal &r : refusals) {
        SCOPED_TRACE(r.line);
        reset_program_state();
        tested.config_processed = 1; // an earlier reading succeeded
        std::string path = write_temp_file("refused.cfg", std::string(prefix) + r.before + r.line + "\nssid 9\n");
        reading result = read_config(path);

        int line_number = prefix_lines + count_lines(r.before) + 1;
        std::string expected = fill_in(r.message, path + "[" + std::to_string(line_number) + "]");
        EXPECT_EQ(result.code, r.code);
        if (r.output == check::whole)
            EXPECT_EQ(result.output, expected);
        else
            EXPECT_TRUE(result.output.size() >= expected.size() &&
                        result.output.compare(result.output.size() - expected.size(), expected.size(), expected) == 0)
                << result.output;

        expected_image e = prefix_image();
        if (r.changed)
            r.changed(e);
        image_bytes actual = working_image();
        if (r.edit_partial) {
            mask_next_edit(actual, e);
            mask_next_edit(e.b, e);
        }
        EXPECT_TRUE(same_image(e.b, actual));
        EXPECT_EQ(tested.digi_path_count, 2);
        EXPECT_EQ(tested.config_processed, 1);
    }
}

TEST(ConfRefusals, FailedFirstReadingLeavesConfigProcessedClear)
{
    reset_program_state();
    reading r = read_config(write_temp_file("bad.cfg", "call ab1z\nssid 99\n"));
    EXPECT_EQ(r.code, -11);
    EXPECT_EQ(tested.config_processed, 0);
}

TEST(ConfRefusals, AmbiguousAbbreviations)
{
    for (const char *word : {"c", "wide", "lo", "b", "d", "h", "n", "r", "s", "WIDE"}) {
        SCOPED_TRACE(word);
        reset_program_state();
        std::string path = write_temp_file("ambiguous.cfg", std::string(word) + " 1\n");
        reading r = read_config(path);
        EXPECT_EQ(r.code, -7);
        EXPECT_EQ(r.output, "\a\aError: " + path + "[1]: Ambiguous command: " + word + ": " + word + " 1\n");
    }
}

TEST(ConfRefusals, FileArgumentsAndNames)
{
    reset_program_state();
    tested.config.ssid = 4; // a state that a failed open must not touch
    std::string out = capture_output([] { EXPECT_EQ(conf_process(nullptr, tested.config).code, -1); });
    EXPECT_EQ(out, "conf_process: Error: param conf_fp is invalid\n");

    std::string missing = test_folder() + "/absent/x.cfg";
    reading r = read_config(missing);
    EXPECT_EQ(r.code, -2);
    EXPECT_EQ(r.output, "\a\aError: cannot open " + missing + "\n");
    EXPECT_EQ(tested.config.ssid, 4);
}

TEST(ConfRefusals, AFolderIsRefusedBeforeAnythingChanges)
{
    // A folder would open on this system and fail every read: it is
    // refused as a name that cannot be opened, and the image stays.
    reset_program_state();
    tested.config.ssid = 4;
    const std::string folder = test_folder();
    reading r = read_config(folder);
    EXPECT_EQ(r.code, -2);
    EXPECT_EQ(r.output, "\a\aError: cannot open " + folder + ": a folder, not a file\n");
    EXPECT_EQ(tested.config_processed, 0);
    EXPECT_EQ(tested.config.ssid, 4);
}

} // namespace
