// Values that accepted lines store: number readings, feet, switches,
// toggles, texts and their comment handling.
#include "config_fixture.h"
#include "tests/support/test_folder.h"

#include <string>

namespace {

class ConfValues : public config_test {
  protected:
    // Reads the text as a whole file into a fresh session.
    reading read_text(const std::string &content)
    {
        // Replacing the whole session before each reading keeps one table row from seeing the
        // fields, counts or rules another row left behind.
        tested = session{};
        return read_config(write_temp_file("values.cfg", content));
    }

    // Rebuilds a field little-endian from the working image, e.g. bytes 0x58 0x02 give 600. Only
    // 4-byte fields are sign-extended, so an altitude of -30 comes back negative, while a 2-byte
    // field stays unsigned and a set uitrace reads as 65535 (0xFFFF) rather than -1.
    int64_t field(size_t at, size_t width, bool is_signed) const
    {
        image_bytes b = working_image();
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i)
            v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
        if (is_signed && width == 4)
            return static_cast<int32_t>(static_cast<uint32_t>(v));
        return static_cast<int64_t>(v);
    }
};

// One reading per row: the whole file text, the field's image offset, its width in bytes, and the
// value that field must hold afterwards.
struct number_case {
    const char *file;
    size_t at;
    size_t width;
    int64_t value;
};

// Each file is read into a fresh session, so a row's expected value is the default changed only by
// that row's own lines.
const number_case number_cases[] = {
    // SSID: prefixed reading
    {"ssid 010\n", off::ssid, 2, 8},
    {"ssid 0x0F\n", off::ssid, 2, 15},
    {"ssid 08\n", off::ssid, 2, 0}, // the octal reading stops at the 8
    {"ssid 15\n", off::ssid, 2, 15},
    // line speeds: abbreviation, first and last rows of the speed table
    {"ho 9600\n", off::host_baud, 4, 9600},
    {"gps 110\n", off::gps_baud, 4, 110},
    {"tnc 115200\n", off::tnc_baud, 4, 115200},
    // WIDEn-N limits checked against each other
    {"widemax 2\nwidetotal 2\n", off::wide_total, 2, 2},
    {"widetotal 6\nwidemax 6\n", off::wide_max, 2, 6},
    // times
    {"beacon 0\n", off::beacon_interval, 2, 0},
    {"beacon 0x258\n", off::beacon_interval, 2, 600},
    {"beacon 10\n", off::beacon_interval, 2, 10},
    {"beacon 65535\n", off::beacon_interval, 2, 65535},
    {"dupewin 5\n", off::dupe_window, 2, 5},
    {"dupewin 500\n", off::dupe_window, 2, 500},
    {"ratelimcall 7\nratelimcall abc\n", off::call_rate_limit, 2, 0},
    {"ratelimcall 65535\n", off::call_rate_limit, 2, 65535},
    // altitude in metres or feet (a feet mark right after the number)
    {"altitude 1000ft\n", off::altitude, 4, 304},
    {"altitude 1000F\n", off::altitude, 4, 304},
    {"altitude 1000 ft\n", off::altitude, 4, 1000},
    {"altitude -100f\n", off::altitude, 4, -30},
    {"altitude 0x10\n", off::altitude, 4, 16},
    {"altitude 010f\n", off::altitude, 4, 2},
    {"altitude 5\naltitude high\n", off::altitude, 4, 0},
    {"altitude 99999999999f\n", off::altitude, 4, 654720640}, // clamped reading, in range after the division
    // switches: only the first character counts
    {"havegps enable\n", off::have_gps, 2, 1},
    {"havegps 1\n", off::have_gps, 2, 1},
    {"havegps True\n", off::have_gps, 2, 1},
    {"havegps pass\n", off::have_gps, 2, 0},
    {"nonaprs pass\n", off::pass_no_position, 2, 1},
    {"nonaprs P\n", off::pass_no_position, 2, 1},
    {"log no\n", off::log_port, 2, 0},
    {"log off\n", off::log_port, 2, 0},
    {"log n\nlog enable\n", off::log_port, 2, 1},
    // every uitrace line inverts the switch, whatever follows it
    {"uitrace\n", off::ui_trace, 2, 0xFFFF},
    {"uitrace\nuitrace no\n", off::ui_trace, 2, 0},
    {"uitrace\nuitrace\nuitrace\n", off::ui_trace, 2, 0xFFFF},
    // icon: table identifier in the high byte, code in the low byte
    {"icon /#\n", off::beacon_icon, 2, 0x2F23},
    {"icon \\K\n", off::beacon_icon, 2, 0x5C4B},
    {"icon 9~ more\n", off::beacon_icon, 2, 0x397E},
    {"icon j!\n", off::beacon_icon, 2, 0x6A21},
};

// Every row must also read without error (code 0), otherwise the field check would compare against
// an unrelated image.
TEST_F(ConfValues, NumbersSwitchesAndToggles)
{
    for (const number_case &c : number_cases) {
        // Naming the file text in the trace shows which row of the table failed.
        SCOPED_TRACE(c.file);
        reading r = read_text(c.file);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(field(c.at, c.width, true), c.value);
    }
}

// Compares raw bytes rather than C strings, so leftovers behind a terminator and zero padding are
// checked as well.
struct text_case {
    const char *file;
    size_t at;
    std::string bytes; // the field's leading bytes, terminators included
};

// Calls are stored upper-cased and only over their own characters plus one terminator: "ab1z" over
// the default "NOTSET" leaves "\0T", and a second call "k1" leaves "Z\0T" behind it. A comma after
// the keyword and a "#" after the value both end the keyword or the value. A 9-character control
// call with its terminator fills all 10 bytes. The beacon comment drops one separator blank only
// and keeps ";" and "#". The digipath keeps 8 slots of 8 bytes: a tab ends the path after "A", an
// 8-letter entry has no terminator, and a ninth entry is not stored.
const text_case text_cases[] = {
    {"CALL ab1z\n", off::station_call, std::string("AB1Z\0T\0\0", 8)},
    {"call AB1Z#home\n", off::station_call, std::string("AB1Z\0", 5)},
    {"call,ab1z\n", off::station_call, std::string("AB1Z\0", 5)},
    {"call abcdef\n", off::station_call, std::string("ABCDEF\0\0", 8)},
    {"call ab1z\ncall k1\n", off::station_call, std::string("K1\0Z\0T\0\0", 8)},
    {"call ab1z", off::station_call, std::string("AB1Z\0", 5)}, // a last line without a line end
    {"controlcall ab1z-15\n", off::control_call, std::string("AB1Z-15\0\0\0", 10)},
    {"controlcall n0call-15\n", off::control_call, std::string("N0CALL-15\0", 10)},
    {"bcomment Hello, world / 73\n", off::beacon_comment, std::string("Hello, world / 73\0", 18)},
    {"bcomment  two blanks; # kept\n", off::beacon_comment, std::string(" two blanks; # kept\0", 20)},
    {"digipath wide1-1, wide2-2 # comment\n", off::digi_path, std::string("WIDE1-1\0WIDE2-2\0\0", 17)},
    {"digipath a\tb\n", off::digi_path, std::string("A\0\0\0\0\0\0\0\0", 9)},
    {"digipath abcdefgh\n", off::digi_path, std::string("ABCDEFGH\0", 9)},
    {"digipath 1,2,3,4,5,6,7,8,123456789\n", off::digi_path,
     std::string("1\0\0\0\0\0\0\0"
                 "2\0\0\0\0\0\0\0"
                 "3\0\0\0\0\0\0\0"
                 "4\0\0\0\0\0\0\0"
                 "5\0\0\0\0\0\0\0"
                 "6\0\0\0\0\0\0\0"
                 "7\0\0\0\0\0\0\0"
                 "8\0\0\0\0\0\0\0",
                 64)},
};

// Reads the expected bytes straight from the image at the field offset, for as many bytes as the
// row lists.
TEST_F(ConfValues, TextsAndTheirTerminators)
{
    for (const text_case &c : text_cases) {
        SCOPED_TRACE(c.file);
        reading r = read_text(c.file);
        ASSERT_EQ(r.code, 0) << r.output;
        image_bytes b = working_image();
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data()) + c.at, c.bytes.size()), c.bytes);
    }
}

// The count lives in the session, not in the image, so it is checked apart from the image bytes.
TEST_F(ConfValues, DigiPathCountFollowsTheLastAcceptedLine)
{
    struct {
        const char *file;
        int32_t count;
    } cases[] = {
        {"digipath wide1-1, wide2-2\n", 2},
        {"digipath a,b,c\ndigipath d\n", 1},
        {"digipath 1 2 3 4 5 6 7 8 9\n", 8}, // the ninth entry is ignored
        {"digipath , ,\n", 0},
        {"call ab1z\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // The session is deliberately not replaced here. Setting the count first proves each
        // reading overwrites it, including a file with no digipath line, which must leave 0.
        tested.digi_path_count = 5; // left from an earlier reading
        reading r = read_config(write_temp_file("count.cfg", c.file));
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(tested.digi_path_count, c.count);
    }
}

// Both forms of setting a position are checked. "base" takes latitude then longitude split by a
// comma, while "lat" and "lon" each set one angle, in any order, and a trailing "#" comment is
// ignored.
TEST_F(ConfValues, PositionKeywordsAndTheirSeparators)
{
    reading r = read_text("base 10:00:00,20:00:00\n");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(tested.config.base_lat, 10.0f);
    EXPECT_EQ(tested.config.base_lon, 20.0f);

    r = read_text("lon 20:30:00\nlat -45:30:00 # home\n");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(tested.config.base_lat, -45.5f);
    EXPECT_EQ(tested.config.base_lon, 20.5f);
}

// Latitudes beyond a pole are refused (ConfRefusals); longitudes beyond
// -180..180 are stored with a warning; words after the angles are named.
TEST_F(ConfValues, PositionRangesAndLeftoverWords)
{
    // Each row is one line of a one-line file, with the warning text expected for it (empty for
    // none) and the base position left afterwards. An angle the row's line does not set keeps its
    // default of 45 or -90.
    struct row {
        std::string line;
        std::string warning; // after "\a\aWarning: <file>[1]: ", before ": <line>"
        float lat;
        float lon;
    };
    // A warning never stops the reading, so each row still counts one item. In "N46d 47m 15c, W92d
    // 06m" the latitude reads as 46 and the longitude as 47 minutes, and the remaining words are
    // reported. A "/" directly after the last angle starts a comment, but after a comma "extra" is
    // still a word.
    const row rows[] = {
        {"position 90:00:00 -180:00:00", "", 90.0f, -180.0f},
        {"base -90:00:00,180:00:00 # the bounds", "", -90.0f, 180.0f},
        {"position 45:00:00 270:00:00", "Station Longitude outside [-180..180]: 270.000000", 45.0f, 270.0f},
        {"lon -180:30:00", "Station Longitude outside [-180..180]: -180.500000", 45.0f, -180.5f},
        {"position N46d 47m 15c, W92d 06m", "words ignored: 15c, W92d 06m", 46.0f, 47.0f / 60},
        {"lat N46d 47m", "words ignored: 47m", 46.0f, -90.0f},
        {"lon 10:00:00, 20:00:00 ; east", "words ignored: 20:00:00", 45.0f, 10.0f},
        {"base 45:30:00,-93:00:00,extra/comment", "words ignored: extra", 45.5f, -93.0f},
        {"position 45:30:00 -93:00:00/comment", "", 45.5f, -93.0f},
        {"lat 45:30:00 ;", "", 45.5f, -90.0f},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.line);
        // The session is reset for each row so the position defaults back to 45, -90.
        tested = session{};
        const std::string path = write_temp_file("position.cfg", r.line + "\n");
        reading result = read_config(path);
        EXPECT_EQ(result.code, 0);
        const std::string warning =
            r.warning.empty() ? "" : "\a\aWarning: " + path + "[1]: " + r.warning + ": " + r.line + "\n";
        EXPECT_EQ(result.output, warning + "Configuration items processed 1\n");
        EXPECT_FLOAT_EQ(tested.config.base_lat, r.lat);
        EXPECT_FLOAT_EQ(tested.config.base_lon, r.lon);
    }
}

// Control characters are refused (ConfRefusals); a tab is a blank, and
// bytes from 0x80 up are characters like any other.
TEST_F(ConfValues, TabsAndHighBytesAreNoControlCharacters)
{
    // One line per text field, each mixing a tab or bytes 0x80 and up with plain characters. All
    // four lines must be accepted and stored unchanged apart from upper-casing of the ASCII
    // letters.
    reading r = read_text("bcomment a\tb\xe9\ncall n\xc3\xa9\ncontrolcall \xff-1\ndigipath r\x80,w\n");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(std::string(tested.config.beacon_comment), "a\tb\xe9");
    EXPECT_EQ(std::string(tested.config.station_call), "N\xc3\xa9");
    EXPECT_EQ(std::string(tested.config.control_call), "\xff-1");
    // Compares only two bytes, the first slot's characters, since the slot holds no terminator
    // guarantee beyond them.
    EXPECT_EQ(std::string(tested.config.digi_path[0], 2), "R\x80");
}

TEST_F(ConfValues, LongBeaconCommentIsTruncatedAndTheReadingGoesOn)
{
    // 50 characters exceed the 43 that fit before the field's final terminator byte.
    std::string fifty(50, 'c');
    reading r = read_text("bcomment " + fifty + "\nssid 3\n");
    EXPECT_EQ(r.code, 0);
    // Two items are counted because the truncation is only a warning and the ssid line after it is
    // still read.
    EXPECT_EQ(r.output, "\a\aWarning: Truncating Beacon Comment to 43 chars\nConfiguration items processed 2\n");
    image_bytes b = working_image();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data()) + off::beacon_comment, 44),
              std::string(43, 'c') + std::string(1, '\0'));
    EXPECT_EQ(tested.config.ssid, 3);
}

} // namespace
