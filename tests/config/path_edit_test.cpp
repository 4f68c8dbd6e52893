// Path edits: what a line stores, every refusal with its own code, and
// the shared table of 16 entries.
#include "config_fixture.h"

#include "common/line_reader.h"
#include "common/token_cursor.h"
#include "config/path_edit.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_folder.h"

#include <string>

namespace {

// Every refusal message starts with two bell characters, then the name and line number that
// add_line sets up. The name is the one handed to the reader, not the temporary file's path, and
// the line is always 5.
const char where[] = "\a\aError: edits.cfg[5]: ";

class path_edit_test : public config_test {
  protected:
    // Returns path_edit_add's code for the line. When output is given, it receives everything the
    // call printed.
    int32_t add_line(const std::string &line, std::string *output = nullptr);
};

using PathEditRefusals = path_edit_test;
using PathEditTable = path_edit_test;

// Hands a configuration line to path_edit_add as the reader does: as
// line 5 of a file that the messages call edits.cfg.
int32_t path_edit_test::add_line(const std::string &line, std::string *output)
{
    // Four empty lines come first, so the tested line is the fifth and its messages carry [5], as
    // in where.
    const std::string path = write_temp_file("edits.cfg", "\n\n\n\n" + line + "\n");
    line_reader reading{"edits.cfg", std::fopen(path.c_str(), "rb"), line_end::carriage_return_and_line_feed};
    constexpr reading_refusals none{1, 2, 3, 4, line_copy_at::none};
    int32_t code = 0;
    for (int number = 1; number <= 5; ++number)
        EXPECT_TRUE(reading.next_line(none, code));
    EXPECT_EQ(reading.number(), 5);
    token_cursor cursor{reading.line()};
    // The keyword is the first token, split off at a space, tab or comma. The cursor's rest then
    // holds the arguments.
    char *keyword = cursor.next(" \t,");
    // Only "substitutepath" selects the substitution kind; any other keyword, "deletepath"
    // included, goes in as a delete.
    int32_t kind = std::strcmp(keyword, "substitutepath") == 0 ? PATH_EDIT_SUBST : PATH_EDIT_DELETE;
    std::string text =
        capture_output([&] { code = path_edit_add(reading, tested.config, kind, keyword, cursor.rest()); });
    if (output != nullptr)
        *output = text;
    return code;
}

// One line that path_edit_add must refuse, the code it returns and the message it prints.
struct refusal {
    std::string line;
    int32_t code;
    std::string fault;      // after the file name and line number
    bool shows_line = true; // on a line of its own after the fault
};

// A string of one zero byte, which a literal cannot carry into the expected text. The refusal of
// "AB1Z-" prints such a byte after the colon, where an SSID would stand.
const std::string nul(1, '\0');

// Rows run in the order the arguments are parsed, and each stage has its own codes. Numbers are
// checked as whole values: 264 would be 8 if cut to a byte, yet it is refused, and 99999999999
// shows as 2147483647, the largest int32_t. Calls compare without case, so "1 y 1" equals entry
// 2's "1 Y 1" and "1 x 1" equals entry 1. The last -20 row is a refusal of range, not of
// duplication.
const refusal refusals[] = {
    {"deletepath", -6, "argument(s) missing: Match Index"},
    {"deletepath x WIDE 1", -7, "Invalid Digi Match Index [0..8]: x"},
    {"substitutepath 9 WIDE 1 A", -8, "Invalid Digi Match Index [0..8]: 9"},
    {"deletepath 264 WIDE 1", -8, "Invalid Digi Match Index [0..8]: 264"},
    {"deletepath 99999999999 W 1", -8, "Invalid Digi Match Index [0..8]: 2147483647"},
    {"deletepath 1", -9, "argument(s) missing: Digi Match"},
    {"deletepath 1 ab1z-x 1", -10, "Digi Match: Digi ab1z invalid SSID range [0..15]: x"},
    {"deletepath 1 AB1Z- 1", -10, "Digi Match: Digi AB1Z invalid SSID range [0..15]: " + nul},
    {"deletepath 1 AB1Z-16 1", -11, "Digi Match: Digi AB1Z invalid SSID range [0..15]: 16"},
    {"deletepath 1 abcdefg 1", -12, "Digi Match: Digi abcdefg exceeds length 6"},
    {"deletepath 1 ABCDEFG* 1", -12, "Digi Match: Digi ABCDEFG exceeds length 6"},
    {"substitutepath 1 W", -13, "argument(s) missing: Substitution Index"},
    {"substitutepath 1 W x A", -14, "Invalid Digi Action Index [0..8]: x"},
    {"substitutepath 1 W 9 A", -15, "Invalid Digi Action Index [0..8]: 9"},
    {"substitutepath 1 W 1", -16, "argument(s) missing: Substitution Path"},
    {"substitutepath 1 W 1 # A", -16, "argument(s) missing: Substitution Path"},
    {"substitutepath 1 W 1 A,b-x", -17, "Digi Substitution[2]: b invalid SSID range [0..15]: x"},
    {"substitutepath 1 W 1 B-16", -18, "Digi Substitution[1]: B invalid SSID range [0..15]: 16"},
    {"substitutepath 1 W 1 A,abcdefg*", -19, "Digi Substitution[2]: abcdefg exceeds length 6"},
    // equal to entry 2 in all but the digi list
    {"substitutepath 1 y 1 B,C", -20, "Duplicate Path Substitution at entry 2", false},
    {"deletepath 1 x 1", -20, "Duplicate Path Delete at entry 1", false},
    {"substitutepath 1 * 7 A,B,C", -20,
     "Digi Substitution Index (7) and Number of Substitution Digis (3) exceeds Maximum (8)"},
    {"deletepath 1 W", -21, "argument(s) missing: Delete Index"},
    {"deletepath 1 W x", -22, "Invalid Digi Action Index [0..8]: x"},
    {"deletepath 1 W -1", -22, "Invalid Digi Action Index [0..8]: -1"},
    {"deletepath 1 W 9", -23, "Invalid Digi Action Index [0..8]: 9"},
};

TEST_F(PathEditRefusals, EachRefusalHasItsCodeAndMessageAndCountsNothing)
{
    for (const refusal &r : refusals) {
        SCOPED_TRACE(r.line);
        // Each row gets a fresh session and the same two entries: a delete at entry 1 and a
        // substitution using list 0 at entry 2. This gives the duplicate rows something to match
        // and makes each count start at 1.
        tested = session{};
        ASSERT_EQ(add_line("deletepath 1 X 1"), 0);
        ASSERT_EQ(add_line("substitutepath 1 Y 1 A"), 0);
        image_bytes before = working_image();

        std::string output;
        EXPECT_EQ(add_line(r.line, &output), r.code);
        // Duplicates print only the fault; every other refusal echoes the line after it.
        EXPECT_EQ(output, where + r.fault + "\n" + (r.shows_line ? r.line + "\n" : ""));

        // Only the entry and the list that the refused line was filling
        // may have changed; the counts have not.
        image_bytes after = working_image();
        // A refusal may leave bytes in the third entry slot and the second list, the next free
        // ones after the two preloaded lines. Both are zeroed in both images, so only changes
        // elsewhere fail the comparison. 65 bytes is a list's eight digis of 8 bytes each plus its
        // count byte.
        for (image_bytes *b : {&before, &after}) {
            std::fill_n(b->begin() + off::edit(2), 12, 0);
            std::fill_n(b->begin() + off::list(1), 65, 0);
        }
        EXPECT_TRUE(same_image(before, after));
        // Neither count grows, so a refused line never takes up a slot.
        EXPECT_EQ(tested.config.subst_count, 1);
        EXPECT_EQ(tested.config.delete_count, 1);
    }
}

// The delete-index refusal that path_edit_add reports as -23 comes out of read_config as -11, and
// the message carries the file's full path.
TEST_F(PathEditRefusals, ReaderTurnsEveryRefusalIntoItsOwnCode)
{
    std::string path = write_temp_file("edit.cfg", "deletepath 1 W 9\n");
    reading r = read_config(path);
    EXPECT_EQ(r.code, -11);
    EXPECT_EQ(r.output, "\a\aError: " + path + "[1]: Invalid Digi Action Index [0..8]: 9\ndeletepath 1 W 9\n");
}

// Argument checks come before any parsing. They print the function's name instead of the bells and
// file prefix.
TEST_F(PathEditRefusals, MissingOrImpossibleParameters)
{
    const std::string path = write_temp_file("edit.cfg", "deletepath 1 W 1\n");
    line_reader reading{"edit.cfg", std::fopen(path.c_str(), "rb"), line_end::line_feed};
    char text[] = "1 W 1";
    std::string out =
        capture_output([&] { EXPECT_EQ(path_edit_add(reading, tested.config, PATH_EDIT_DELETE, nullptr, text), -1); });
    EXPECT_EQ(out, "path_edit_add: Error: invalid param cmd_name ptr\n");
    // An unknown kind is printed as its number: 'x' is 120.
    out = capture_output([&] { EXPECT_EQ(path_edit_add(reading, tested.config, 'x', "deletepath", text), -2); });
    EXPECT_EQ(out, "path_edit_add: Error: invalid command: 120\n");
    out = capture_output(
        [&] { EXPECT_EQ(path_edit_add(reading, tested.config, PATH_EDIT_SUBST, "substitutepath", nullptr), -3); });
    EXPECT_EQ(out, "path_edit_add: Error: invalid param args ptr\n");
    out = capture_output([&] { EXPECT_EQ(check_path_edit_dupe(tested.config, nullptr), -1); });
    EXPECT_EQ(out, "check_path_edit_dupe: Error: invalid param poe ptr\n");
}

TEST_F(PathEditTable, EightOfEachKindFillAllSixteenEntries)
{
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        // Substitution k and delete k both take match index k and action index k, so no two of the
        // sixteen lines are duplicates.
        ASSERT_EQ(add_line("substitutepath " + std::to_string(k) + " W " + std::to_string(k) + " A"), 0);
        ASSERT_EQ(add_line("deletepath " + std::to_string(k) + " W " + std::to_string(k)), 0);
    }
    EXPECT_EQ(tested.config.subst_count, 8);
    EXPECT_EQ(tested.config.delete_count, 8);
    // Entries alternate in file order; substitution k uses list k.
    for (int i = 0; i < 16; ++i) {
        const path_edit &e = tested.config.path_edits[i];
        // Flag 0x01 marks a substitution and 0x02 a delete.
        EXPECT_EQ(e.edit_flags, i % 2 == 0 ? 0x01 : 0x02) << i;
        EXPECT_EQ(e.match_index, i / 2 + 1) << i;
        // Substitutions take lists in file order, and deletes keep 0. For example, entry i = 4 is
        // the third substitution, with match index 3 and list 2.
        EXPECT_EQ(e.subst_index, i % 2 == 0 ? i / 2 : 0) << i;
    }
    image_bytes full = working_image();

    std::string output;
    // A ninth line of either kind is refused, with -4 for substitutions and -5 for deletes, and
    // leaves every byte of the image as it was.
    EXPECT_EQ(add_line("substitutepath 0 Z 0 B", &output), -4);
    EXPECT_EQ(output, std::string(where) + "substitutions are full: 8\nsubstitutepath 0 Z 0 B\n");
    EXPECT_EQ(add_line("deletepath 0 Z 0", &output), -5);
    EXPECT_EQ(output, std::string(where) + "deletes are full: 8\ndeletepath 0 Z 0\n");
    EXPECT_TRUE(same_image(full, working_image()));
}

// The whole entry that one line stores: the forms of the digi match and of
// the two indexes.
TEST_F(PathEditTable, MatchAndIndexForms)
{
    // The rows trace the flag bits: 0x02 for a plain delete, 0x10 added by a star, 0x20 more when
    // the star leads, and 0x40 when an SSID is given. The call is uppercased and zero-padded to 7
    // bytes. A leading star clears it, and anything from a star onward is dropped. With a star,
    // the dash and digits stay in the call, as in "AB-3*". The SSID is stored doubled: -15 gives
    // 30. Indexes read digits up to the first other character ("3x" is 3), "*" counts as 0, and
    // ";" separates like a space.
    struct {
        const char *line;
        std::string call; // 7 bytes of match_call
        uint8_t ssid;
        uint8_t match;
        uint8_t action;
        uint8_t flags;
    } cases[] = {
        {"deletepath 1 * 1", std::string(7, '\0'), 0, 1, 1, 0x32},
        {"deletepath 1 *wide 1", std::string(7, '\0'), 0, 1, 1, 0x32},
        {"deletepath 1 wide* 1", std::string("WIDE\0\0\0", 7), 0, 1, 1, 0x12},
        {"deletepath 1 AB-3* 1", std::string("AB-3\0\0\0", 7), 0, 1, 1, 0x12},
        {"deletepath 1 w*x 1", std::string("W\0\0\0\0\0\0", 7), 0, 1, 1, 0x12},
        {"deletepath 1 ab1z 1", std::string("AB1Z\0\0\0", 7), 0, 1, 1, 0x02},
        {"deletepath 1 ab1z-15 1", std::string("AB1Z\0\0\0", 7), 30, 1, 1, 0x42},
        {"deletepath 1 WIDE1-1 1", std::string("WIDE1\0\0", 7), 2, 1, 1, 0x42},
        {"deletepath 1 abcdef 1", std::string("ABCDEF\0", 7), 0, 1, 1, 0x02},
        {"deletepath 08 W 8", std::string("W\0\0\0\0\0\0", 7), 0, 8, 8, 0x02},
        {"deletepath * W *", std::string("W\0\0\0\0\0\0", 7), 0, 0, 0, 0x02},
        {"deletepath 0 W 0", std::string("W\0\0\0\0\0\0", 7), 0, 0, 0, 0x02},
        {"deletepath 3x W 2y", std::string("W\0\0\0\0\0\0", 7), 0, 3, 2, 0x02},
        {"deletepath 1;W;5", std::string("W\0\0\0\0\0\0", 7), 0, 1, 5, 0x02},
        // the Delete Index is not tested against the comment
        {"deletepath 1 W # 4", std::string("W\0\0\0\0\0\0", 7), 0, 1, 4, 0x02},
        {"substitutepath 2,W,7 A", std::string("W\0\0\0\0\0\0", 7), 0, 2, 7, 0x01},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        tested = session{};
        ASSERT_EQ(add_line(c.line), 0);
        const path_edit &e = tested.config.path_edits[0];
        // All 7 bytes are compared, so the padding zeros are checked too.
        EXPECT_EQ(std::string(e.match_call, 7), c.call);
        EXPECT_EQ(e.match_ssid, c.ssid);
        EXPECT_EQ(e.match_index, c.match);
        EXPECT_EQ(e.action_index, c.action);
        EXPECT_EQ(e.edit_flags, c.flags);
    }
}

// Each digi takes 8 bytes: the uppercased call padded to 7 bytes, then an octet. In the rows,
// AB1Z-3 gives 0x66, which is 0x60 plus the SSID doubled. Its starred form AB1Z-3* adds 0x80 for
// 0xE6, and CD2Y-5* gives 0xE0 plus 10, which is 0xEA. A "#" ends the list, and a tab separates
// digis.
TEST_F(PathEditTable, SubstitutionDigisAndTheirSsidOctets)
{
    struct {
        const char *digis;
        std::string list; // call and octet of each digi, 8 bytes apiece
        int count;
    } cases[] = {
        {"WIDE2-2", std::string("WIDE2\0\0\x64", 8), 1},
        {"WIDE2-2*", std::string("WIDE2\0\0\xE0", 8), 1},
        {"wide2*", std::string("WIDE2\0\0\xE0", 8), 1},
        {"RELAY", std::string("RELAY\0\0\xE0", 8), 1},
        {"AB1Z-3*", std::string("AB1Z\0\0\0\xE6", 8), 1},
        {"AB1Z-3", std::string("AB1Z\0\0\0\x66", 8), 1},
        {"CD2Y-5*", std::string("CD2Y\0\0\0\xEA", 8), 1},
        {"AB*-3", std::string("AB\0\0\0\0\0\xE6", 8), 1},
        {"relay,wide2-1", std::string("RELAY\0\0\xE0WIDE2\0\0\x62", 16), 2},
        {"A # B C", std::string("A\0\0\0\0\0\0\xE0", 8), 1},
        {"a;b/c", std::string("A\0\0\0\0\0\0\xE0", 8), 1},
        {"A\tB",
         std::string("A\0\0\0\0\0\0\xE0"
                     "B\0\0\0\0\0\0\xE0",
                     16),
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.digis);
        tested = session{};
        ASSERT_EQ(add_line(std::string("substitutepath * * * ") + c.digis), 0);
        const subst_path &list = tested.config.subst_paths[0];
        // Compares the list's bytes from its start, only as many as the expected digis fill, so
        // the bytes of unused digis are not compared.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&list), c.list.size()), c.list);
        EXPECT_EQ(list.count, c.count);
        EXPECT_EQ(tested.config.subst_count, 1);
    }
}

// A line is accepted while index + count − 1 stays at most 8. Index 6 with three digis gives 8 and
// passes, while 7 gives 9 and is refused; likewise 1 with eight digis gives 8, and 2 gives 9.
// Index 0 and "*" both pass with eight digis, and digis past the eighth are dropped.
TEST_F(PathEditTable, SubstitutionIndexAndDigiCountLimit)
{
    struct {
        const char *line;
        int32_t code;
        int count;
    } cases[] = {
        {"substitutepath 1 * 6 A,B,C", 0, 3},
        {"substitutepath 1 * 7 A,B,C", -20, 0},
        {"substitutepath 1 * 1 A,B,C,D,E,F,G,H", 0, 8},
        {"substitutepath 1 * 2 A,B,C,D,E,F,G,H", -20, 0},
        {"substitutepath 1 * * A,B,C,D,E,F,G,H,I", 0, 8}, // the ninth digi is ignored
        {"substitutepath 1 * 0 A,B,C,D,E,F,G,H", 0, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        tested = session{};
        EXPECT_EQ(add_line(c.line), c.code);
        // A refused line adds no substitution.
        EXPECT_EQ(tested.config.subst_count, c.code == 0 ? 1 : 0);
        if (c.code == 0) {
            EXPECT_EQ(tested.config.subst_paths[0].count, c.count);
        }
    }
}

// The duplicate check compares the kind, so a delete and a substitution with otherwise equal
// fields are both stored. The starred WIDE1* also differs from WIDE1-1. Repeating it matches the
// sixth line added, which is reported as entry 6, counting from 1.
TEST_F(PathEditTable, DeleteAndSubstitutionWithTheSameMatchAreBothKept)
{
    ASSERT_EQ(add_line("deletepath 1 WIDE1-1 1"), 0);
    ASSERT_EQ(add_line("substitutepath 1 WIDE1-1 1 A"), 0);
    // A different Match Index, Digi Match SSID or action index makes a new edit.
    ASSERT_EQ(add_line("deletepath 2 WIDE1-1 1"), 0);
    ASSERT_EQ(add_line("deletepath 1 WIDE1-2 1"), 0);
    ASSERT_EQ(add_line("deletepath 1 WIDE1-1 2"), 0);
    ASSERT_EQ(add_line("deletepath 1 WIDE1* 1"), 0);
    EXPECT_EQ(tested.config.delete_count, 5);
    EXPECT_EQ(tested.config.subst_count, 1);
    std::string output;
    EXPECT_EQ(add_line("deletepath 1 WIDE1* 1", &output), -20);
    EXPECT_EQ(output, std::string(where) + "Duplicate Path Delete at entry 6\n");
}

} // namespace
