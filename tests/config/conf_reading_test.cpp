// Line handling of the reader: pieces of long lines, line numbers, the
// line copy in messages.
#include "config_fixture.h"
#include "tests/support/test_folder.h"

#include <string>

namespace {

TEST(ConfReading, LineLongerThan255IsReadInPiecesEachALineOfItsOwn)
{
    reset_program_state();
    // The first piece is a beacon comment of 246 characters; the rest of
    // the line, "ssid 5", is line 2.
    std::string path = write_temp_file("long.cfg", "bcomment " + std::string(246, 'x') + "ssid 5\nbogus\n");
    reading r = read_config(path);
    EXPECT_EQ(r.code, -7);
    EXPECT_EQ(r.output, "\a\aWarning: Truncating Beacon Comment to 43 chars\n"
                        "\a\aError: " +
                            path + "[3]: command bogus invalid: bogus\n");
    EXPECT_EQ(device_config.ssid, 5);
    EXPECT_EQ(std::string(device_config.beacon_comment, 44), std::string(43, 'x') + std::string(1, '\0'));
}

TEST(ConfReading, LineEndAfterA255CharacterPieceCountsAsAnEmptyLine)
{
    reset_program_state();
    std::string path = write_temp_file("exact.cfg", "#" + std::string(254, '-') + "\nbogus\n");
    reading r = read_config(path);
    EXPECT_EQ(r.code, -7);
    EXPECT_EQ(r.output, "\a\aError: " + path + "[3]: command bogus invalid: bogus\n");
}

TEST(ConfReading, MessagesCarryTheWhole255CharacterPiece)
{
    reset_program_state();
    std::string piece = "call " + std::string(250, 'a');
    std::string path = write_temp_file("piece.cfg", "\n" + piece + "tail\n");
    reading r = read_config(path);
    EXPECT_EQ(r.code, -11);
    EXPECT_EQ(r.output, "\a\aError: " + path + "[2]: invalid Call Sign argument: too long: " + piece + "\n");
}

TEST(ConfReading, CrLfAndBareLineEnds)
{
    reset_program_state();
    // CR LF ends are dropped whole, also before an empty line and when a
    // stray CR stands before them; a last line without a line end keeps
    // every character.
    reading r = read_config(write_temp_file("crlf.cfg", "bcomment hi there\r\n\r\ncontrolcall ab1z\r\r\nssid 12"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "Configuration items processed 3\n");
    EXPECT_EQ(std::string(device_config.beacon_comment), "hi there");
    EXPECT_EQ(std::string(device_config.control_call), "AB1Z");
    EXPECT_EQ(device_config.ssid, 12);
}

TEST(ConfReading, CtrlZEndsTheFile)
{
    reset_program_state();
    // Files from DOS-era editors end with Ctrl-Z; nothing after it is read.
    reading r = read_config(write_temp_file("ctrlz.cfg", "ssid 12\r\ncontrolcall ab1z\x1a\r\nbogus\n"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "Configuration items processed 2\n");
    EXPECT_EQ(std::string(device_config.control_call), "AB1Z");
    EXPECT_EQ(device_config.ssid, 12);
}

TEST(ConfReading, LineNumbersStopAt32767)
{
    reset_program_state();
    // Line 32770 is refused; its number stays at the 16-bit maximum
    // instead of wrapping to a negative number.
    std::string text;
    for (int line = 1; line < 32770; ++line)
        text += "#\n";
    std::string path = write_temp_file("many.cfg", text + "bogus\n");
    reading r = read_config(path);
    EXPECT_EQ(r.code, -7);
    EXPECT_EQ(r.output, "\a\aError: " + path + "[32767]: command bogus invalid: bogus\n");
}

TEST(ConfReading, SuccessAfterFailureSetsConfigProcessed)
{
    reset_program_state();
    ASSERT_EQ(read_config(write_temp_file("bad.cfg", "nope\n")).code, -7);
    EXPECT_EQ(config_processed, 0);
    ASSERT_EQ(read_config(write_temp_file("good.cfg", "ssid 1\n")).code, 0);
    EXPECT_EQ(config_processed, 1);
}

} // namespace
