// Every refusal of the configuration reader: its message, its code, and
// what the image holds afterwards (the defaults plus the earlier lines).
#include "config_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_folder.h"

#include <functional>
#include <string>

namespace {

using ConfRefusals = config_test;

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

// Where the refused line stands in the message, after "\a\aError: " with
// the file name and line number and ": " with the fault.
enum class form {
    colon, // after ": " on the same line
    below, // on a line of its own: path edits
    alone, // not at all
};

struct refusal {
    const char *line; // the refused line
    int32_t code;
    const char *fault;
    const char *printed_first = ""; // by the parser of the value, before the refusal
    form shown = form::colon;
    const char *before = "";                         // more accepted lines before it
    std::function<void(expected_image &)> changed{}; // what those lines and the refused one store
    bool edit_partial = false; // the refused path edit may leave data in the unused entry and list
};

const refusal refusals[] = {
    // keywords
    {"callsign x", -7, "command callsign invalid"},
    {"c ab1z", -7, "Ambiguous command: c"},
    // line speeds
    {"host", -11, "missing Baud argument"},
    {"gps # 9600", -8, "missing Baud argument"},
    {"tnc 12345", -11, "invalid Baud argument: 12345"},
    {"host 0", -11, "invalid Baud argument: 0", "get_baud: Error: invalid baud: 0\n"},
    // station call and SSID
    {"call", -11, "missing Call Sign argument"},
    {"call # AB1Z", -8, "missing Call Sign argument"},
    {"call ab1zxyz", -11, "invalid Call Sign argument: too long"},
    // control characters never reach the device, nor the terminal
    {"call N0\x01\x1bX", -11, "invalid Call Sign argument: control character \\x01"},
    {"ssid", -11, "missing SSID argument"},
    {"ssid ;5", -8, "missing SSID argument"},
    {"ssid 16", -11, "invalid SSID argument range [0..15]: 16"},
    {"ssid 0x10", -11, "invalid SSID argument range [0..15]: 16"},
    {"ssid -1", -11, "invalid SSID argument range [0..15]: -1"},
    // position
    {"position", -11, "missing Station Latitude argument"},
    {"position 45", -11, "invalid Station Latitude argument: 45",
     "\a\aError: Unrecognized format: must be one of Dotted, Colon or DMC\n"},
    {"position 45:30:00", -11, "missing Station Longitude argument", "", form::colon, "",
     [](expected_image &e) { e.f32(off::base_lat, 45.5f); }},
    {"position 45:30:00 ; -122:15:00", -8, "missing Station Longitude argument", "", form::colon, "",
     [](expected_image &e) { e.f32(off::base_lat, 45.5f); }},
    {"base 45:30:00 x", -11, "invalid Station Longitude argument: x",
     "\a\aError: DMC format must have at least one of [DdMmCc] identifiers\n"
     "\tor Dotted format: found illegal character: [s][D]DD.MM.[F*]\n",
     form::colon, "", [](expected_image &e) { e.f32(off::base_lat, 45.5f); }},
    {"lat", -11, "missing Station Latitude argument"},
    // a latitude beyond a pole is not stored
    {"position 91:00:00 -93:00:00", -11, "invalid Station Latitude argument range [-90..90]: 91.000000"},
    {"lat -90:30:00", -11, "invalid Station Latitude argument range [-90..90]: -90.500000"},
    {"lat 1:2", -11, "invalid Station Latitude argument: 1:2",
     "\a\aError: Colon format: must have 2 colons: [s][D]DD:MM:SS[.F*]\n"},
    {"lon", -11, "missing Station Longitude argument"},
    {"lon 1.5", -11, "invalid Station Longitude argument: 1.5",
     "\a\aError: Dotted format: must have 2 periods: [s][D]DD.MM.[F*]\n"
     "\tor DMC format must have at least one of [DdMmCc] identifiers\n"},
    // WIDEn-N limits
    {"widemax", -11, "missing n argument"},
    {"widetotal ; 2", -8, "missing n argument"},
    {"widemax 7", -11, "invalid n argument range [1..6]: 7"},
    {"widetotal 0", -11, "invalid n argument range [1..6]: 0"},
    {"widemax 5", -11, "invalid n argument 5 must be <= WIDETOTAL: 4", "", form::colon, "widetotal 4\n",
     [](expected_image &e) { e.u16(off::wide_total, 4); }},
    {"widetotal 2", -11, "invalid n argument 2 must be >= WIDEMAX: 3"},
    // switches
    {"nsr", -11, "missing y | n argument"},
    {"relaydrop / y", -8, "missing y | n argument"},
    // times
    {"dupewin", -11, "missing seconds argument"},
    {"dupewin abc", -11, "invalid seconds argument range [5..500]: 0"},
    {"dupewin 501", -11, "invalid seconds argument range [5..500]: 501"},
    {"ratelimcall", -11, "missing seconds argument"},
    {"ratelimcall 65536", -11, "invalid seconds argument range [0..65535]: 65536"},
    {"ratelimcall -1", -11, "invalid seconds argument range [0..65535]: -1"},
    {"beacon # 600", -8, "missing seconds argument"},
    {"beacon 5", -11, "invalid seconds argument range [0, 10..65535]: 5"},
    {"beacon 0x10000", -11, "invalid seconds argument range [0, 10..65535]: 65536"},
    // digi path: a refused entry leaves the slots cleared and the entries before it stored
    {"digipath", -11, "missing Digi Path argument"},
    {"digipath # wide1-1", -8, "missing Digi Path argument"},
    {"digipath c,123456789", -11, "Digi Path[2]: 123456789 exceeds length 8", "", form::colon, "",
     [](expected_image &e) {
         e.text(off::digi_path, "C");
         e.u8(off::digi_path + 8, 0); // "B" of the earlier line is cleared
     }},
    {"digipath wide1-1,x\x1b[2J", -11, "invalid Digi Path argument: control character \\x1B"},
    // beacon comment and icon
    {"bcomment tab\tand bell\a", -11, "invalid Beacon Comment argument: control character \\x07"},
    {"bcomment", -11, "missing Beacon Comment argument"},
    {"icon", -8, "missing Beacon Icon argument"},
    {"icon x#", -8, "Icon Symbol ID must be one of / \\ 0..9 a..j A..Z"},
    {"icon k#", -8, "Icon Symbol ID must be one of / \\ 0..9 a..j A..Z"},
    {"icon /", -8, "Icon Code must be in range [!..~]"},
    {"icon /\x7f", -8, "Icon Code must be in range [!..~]"},
    // control call and altitude
    {"controlcall", -11, "missing Control Call-SSID argument"},
    {"controlcall ab1z-15xyz", -11, "invalid Control Call-SSID argument: too long (max is 9)"},
    {"controlcall ab1z-1\x7f", -11, "invalid Control Call-SSID argument: control character \\x7F"},
    {"altitude", -11, "missing Altitude argument"},
    {"altitude # 100", -8, "missing Altitude argument"},
    // path edits: their own message, the reader's code -11
    {"deletepath", -11, "argument(s) missing: Match Index", "", form::below},
    {"substitutepath 1 * 1 # A", -11, "argument(s) missing: Substitution Path", "", form::below, "", nullptr, true},
    {"deletepath 1 x\x1b 1", -11, "Digi Match: invalid: control character \\x1B", "", form::below, "", nullptr, true},
    {"substitutepath 1 * 1 relay,\x7fwide", -11, "Digi Substitution[2]: invalid: control character \\x7F", "",
     form::below, "", nullptr, true},
    {"deletepath 1 x 1", -11, "Duplicate Path Delete at entry 1", "", form::alone, "", nullptr, true},
};

// The line as the messages show it: control characters but the tab as \xNN.
std::string printable(const char *line)
{
    std::string text;
    for (; *line != '\0'; ++line) {
        const auto c = static_cast<unsigned char>(*line);
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            text += code;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

std::string refusal_message(const refusal &r, const std::string &where)
{
    const std::string message = "\a\aError: " + where + ": " + r.fault;
    switch (r.shown) {
    case form::colon: return message + ": " + printable(r.line) + "\n";
    case form::below: return message + "\n" + printable(r.line) + "\n";
    case form::alone: break;
    }
    return message + "\n";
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

TEST_F(ConfRefusals, EachRefusedLineEndsTheReadingAndKeepsTheEarlierLines)
{
    for (const refusal &r : refusals) {
        SCOPED_TRACE(r.line);
        tested = session{};
        tested.config_processed = 1; // an earlier reading succeeded
        std::string path = write_temp_file("refused.cfg", std::string(prefix) + r.before + r.line + "\nssid 9\n");
        reading result = read_config(path);

        int line_number = prefix_lines + count_lines(r.before) + 1;
        std::string expected = refusal_message(r, path + "[" + std::to_string(line_number) + "]");
        EXPECT_EQ(result.code, r.code);
        EXPECT_EQ(result.output, r.printed_first + expected);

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

TEST_F(ConfRefusals, FailedFirstReadingLeavesConfigProcessedClear)
{
    reading r = read_config(write_temp_file("bad.cfg", "call ab1z\nssid 99\n"));
    EXPECT_EQ(r.code, -11);
    EXPECT_EQ(tested.config_processed, 0);
}

TEST_F(ConfRefusals, AmbiguousAbbreviations)
{
    for (const char *word : {"c", "wide", "lo", "b", "d", "h", "n", "r", "s", "WIDE"}) {
        SCOPED_TRACE(word);
        tested = session{};
        std::string path = write_temp_file("ambiguous.cfg", std::string(word) + " 1\n");
        reading r = read_config(path);
        EXPECT_EQ(r.code, -7);
        EXPECT_EQ(r.output, "\a\aError: " + path + "[1]: Ambiguous command: " + word + ": " + word + " 1\n");
    }
}

TEST_F(ConfRefusals, FileArgumentsAndNames)
{
    tested.config.ssid = 4; // a state that a failed open must not touch
    std::string out = capture_output([&] { EXPECT_EQ(conf_process(nullptr, tested.config).code, -1); });
    EXPECT_EQ(out, "conf_process: Error: param conf_fp is invalid\n");

    std::string missing = test_folder() + "/absent/x.cfg";
    reading r = read_config(missing);
    EXPECT_EQ(r.code, -2);
    EXPECT_EQ(r.output, "\a\aError: cannot open " + missing + "\n");
    EXPECT_EQ(tested.config.ssid, 4);
}

TEST_F(ConfRefusals, AFolderIsRefusedBeforeAnythingChanges)
{
    // A folder would open on this system and fail every read: it is
    // refused as a name that cannot be opened, and the image stays.
    tested.config.ssid = 4;
    const std::string folder = test_folder();
    reading r = read_config(folder);
    EXPECT_EQ(r.code, -2);
    EXPECT_EQ(r.output, "\a\aError: cannot open " + folder + ": a folder, not a file\n");
    EXPECT_EQ(tested.config_processed, 0);
    EXPECT_EQ(tested.config.ssid, 4);
}

} // namespace
