/*
 * Table-driven tests of dmctodeg. Each angle_case row gives a text and either the expected result,
 * printed with %f and with nothing on the console, or the exact message printed along with
 * ANGLE_INVALID. check_cases runs each row through parse_angle under console_capture and tags any
 * failure with the text. The tables cover the Colon, Dotted and DMC notations, each refusal
 * message, line ends inside the text, how numbers are read within fields, very long fields that
 * overflow to inf, and that the input is left unchanged with no negative zero returned.
 */
#include "angles/dmctodeg.h"
#include "tests/support/console_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What one call of dmctodeg printed and returned.
struct parse_outcome {
    float value;
    std::string printed;
};

parse_outcome parse_angle(const char *text)
{
    console_capture console;
    float value = dmctodeg(text);
    return {value, console.text()};
}

// %f compares results as text to six decimals, so 12.5 must print as "12.500000". A negative zero
// would print as "-0.000000", which the last test relies on to catch it.
std::string as_decimal(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

// An accepted text has `result` (printed with %f) and prints nothing; a refused
// one returns ANGLE_INVALID after printing exactly `message`.
struct angle_case {
    std::string text;
    const char *result;
    const char *message;
};

// These messages are shared by several rows, and they are matched byte for byte, including the two
// leading BEL characters.
const char *const POINTER_MISMATCH = "\a\aInternal Error: pointer mismatch\n";
const char *const NOT_TWO_COLONS = "\a\aError: Colon format: must have 2 colons: [s][D]DD:MM:SS[.F*]\n";
const char *const NEITHER_DOTTED_NOR_DMC = "\a\aError: Dotted format: must have 2 periods: [s][D]DD.MM.[F*]\n"
                                           "\tor DMC format must have at least one of [DdMmCc] identifiers\n";

void check_cases(const std::vector<angle_case> &cases)
{
    for (const angle_case &row : cases) {
        SCOPED_TRACE("text: \"" + row.text + "\"");
        parse_outcome outcome = parse_angle(row.text.c_str());
        // A non-null result selects the accepted branch, and the message is then ignored.
        if (row.result != nullptr) {
            EXPECT_NE(outcome.value, ANGLE_INVALID);
            EXPECT_EQ(as_decimal(outcome.value), row.result);
            EXPECT_EQ(outcome.printed, "");
        } else {
            EXPECT_EQ(outcome.value, ANGLE_INVALID);
            EXPECT_EQ(outcome.printed, row.message);
        }
    }
}

TEST(Dmctodeg, NotationEdgeCases)
{
    // Worked rows: "12:30:00" gives 12 + 30/60 = 12.5. "12d 30m 36c" gives 12 + 0.5 + 36/3600 =
    // 12.51. "12.34.56" is Dotted, so 12 + 34.56/60 = 12.576. "12d-30m" gives 12 − 0.5 = 11.5.
    check_cases({
        {"12:30:00", "12.500000", nullptr},
        {"-12:30:00", "-12.500000", nullptr},
        {"12:30:", "12.500000", nullptr},
        {"12:30:59.99", "12.516664", nullptr},
        {"12:30:60", nullptr, "\a\aError: sec 60.000000 is out of range [0..59.99]\n"},
        {"12:34", nullptr, NOT_TWO_COLONS},
        {"12.30.", "12.500000", nullptr},
        {"12.30.5", "12.508333", nullptr},
        {"12.34.56", "12.576000", nullptr},
        {"45", nullptr, "\a\aError: Unrecognized format: must be one of Dotted, Colon or DMC\n"},
        {"45.5", nullptr, NEITHER_DOTTED_NOR_DMC},
        {"12d30m", "12.500000", nullptr},
        {"12d 30m 36c", "12.510000", nullptr},
        {"36c30m12d", "12.510000", nullptr},
        {"12d30mS", "-12.500000", nullptr},
        {"S12d30m", "-12.500000", nullptr},
        {"-0:30:00", "-0.500000", nullptr},
        {"-0.30.", "-0.500000", nullptr},
        {"0d30mW", "-0.500000", nullptr},
        {"30mS", "-0.500000", nullptr},
        {"12d-30m", "11.500000", nullptr},
        {"12:-30:00", "11.500000", nullptr},
        {"12dN30m", "12.500000", nullptr},
        {"12d30N", "12.000000", nullptr},
        {"12d30", nullptr, POINTER_MISMATCH},
        {"12d ", nullptr, POINTER_MISMATCH},
        {"12d30md", nullptr, "\a\aError: DMC format: already have degrees (12.000000)\n"},
        {"12d30mNS", nullptr, "\a\aError: DMC format: both direction chars N and S cannot be specified\n"},
        {"-12d30mS", nullptr, "\a\aError: DMC format: both minus (-) and direction char S cannot be specified\n"},
        {"12--3:4:5", nullptr, "\a\aError: too man minus signs: 2: only one is allowed\n"},
        {"12x", nullptr,
         "\a\aError: DMC format must have at least one of [DdMmCc] identifiers\n"
         "\tor Dotted format: found illegal character: [s][D]DD.MM.[F*]\n"},
        {"12.3d4.5m", "12.375000", nullptr},
        {"d", "0.000000", nullptr},
        {"360d", "360.000000", nullptr},
        {"-360:00:00", "-360.000000", nullptr},
        {"400d", nullptr, "\a\aError: deg 400.000000 is out of range [-180..180]\n"},
        {"-360:00:01", nullptr, "\a\aError: deg -360.000275 is out of range [-180..180]\n"},
    });
}

TEST(Dmctodeg, EveryRefusalPrintsItsMessage)
{
    // Both the empty text and the null pointer, which is checked below, give the same message, and
    // that message has no BEL characters.
    check_cases({
        {"", nullptr, "dmctodeg: Error: invalid param inp\n"},
        {"1-2-3-4d", nullptr, "\a\aError: too man minus signs: 3: only one is allowed\n"},
        {"1:2:3:4", nullptr, NOT_TWO_COLONS},
        {"12:30:00.5.5", nullptr, "\a\aError: Colon format: too many periods: [s][D]DD:MM:SS[.F*]\n"},
        {"12:30:00N", nullptr, "\a\aError: Colon format: has alpha characters: [s][D]DD:MM:SS[.F*]\n"},
        {"1.2.3.4", nullptr, NEITHER_DOTTED_NOR_DMC},
        // the first North/East letter is named even when a South/West one comes earlier
        {"-12dW30mE", nullptr, "\a\aError: DMC format: both minus (-) and direction char E cannot be specified\n"},
        {"w12de30m", nullptr, "\a\aError: DMC format: both direction chars e and w cannot be specified\n"},
        {"12d#", nullptr, "\a\aError: DMC format: invalid char: # (0x23)\n"},
        {"12d\xe9", nullptr, "\a\aError: DMC format: invalid char: \xe9 (0xe9)\n"},
        {"12d30m1.5m", nullptr, "\a\aError: DMC format: already have minutes (30.000000)\n"},
        {"2.5c12d2c", nullptr, "\a\aError: DMC format: already have seconds (2.500000)\n"},
        {"12:60:00", nullptr, "\a\aError: min 60.000000 is out of range [0..59.99]\n"},
        {"12.-60.", nullptr, "\a\aError: min -60.000000 is out of range [0..59.99]\n"},
        {"12:00:-60", nullptr, "\a\aError: sec -60.000000 is out of range [0..59.99]\n"},
        // the seconds are checked before the minutes
        {"12m60m", nullptr, "\a\aError: DMC format: already have minutes (12.000000)\n"},
        {"99c99m", nullptr, "\a\aError: sec 99.000000 is out of range [0..59.99]\n"},
    });

    // dmctodeg is called with a null pointer directly, because no angle_case row can hold one.
    parse_outcome missing = parse_angle(nullptr);
    EXPECT_EQ(missing.value, ANGLE_INVALID);
    EXPECT_EQ(missing.printed, "dmctodeg: Error: invalid param inp\n");
}

TEST(Dmctodeg, LineEndStopsTheScan)
{
    // Whatever follows a line end is never scanned, so text after it cannot cause a refusal.
    check_cases({
        {"12:30:00\n", "12.500000", nullptr},
        {"12.30.\n", "12.500000", nullptr},
        {"12d30m\n", "12.500000", nullptr},
        {"12d30\n", nullptr, POINTER_MISMATCH},
        {"12d\n#", "12.000000", nullptr}, // nothing after the line end is looked at
        // before the second separator: accepted only at the start of a field,
        // with the parts not yet read left at 0
        {"\n12:30:00", "0.000000", nullptr},
        {"12:\n30:00", "12.000000", nullptr},
        {"12:3\n0:00", nullptr, POINTER_MISMATCH},
        {"12.\n30.", "12.000000", nullptr},
    });
}

TEST(Dmctodeg, NumbersInsideTheFields)
{
    // Worked row: "12:30:00.5" gives 12 + 30/60 + 0.5/3600 = 12.500139.
    check_cases({
        {"+12:30:00", "12.500000", nullptr},
        {"12.9:30:00", "12.500000", nullptr}, // a period ends the degrees
        {"12:30:00.5", "12.500139", nullptr},
        {" 12: 30: 36", "12.510000", nullptr}, // leading white space skipped
        {".5d", "0.500000", nullptr},
        {"5.d30m", "5.500000", nullptr},
        {"1e2d", "2.000000", nullptr}, // no exponent: e is East, its field dropped
        {"\t12 d\t30 m", "12.500000", nullptr},
        {"12 5d", "12.000000", nullptr}, // a blank ends the number
        // a minus on the minutes or seconds makes only that part negative
        {"0:-30:00", "-0.500000", nullptr},
        {"-30m", "-0.500000", nullptr},
        {"-d30m", "-0.500000", nullptr}, // the minus sign alone marks the degrees
    });
}

TEST(Dmctodeg, LongFieldsAreReadWhole)
{
    // Runs of 5000 zeros must not change a field's value. Runs of 5000 nines overflow to inf, and
    // the range message then prints "inf" or "-inf".
    const std::string zeros(5000, '0');
    const std::string nines(5000, '9');
    check_cases({
        {"0000000000000000000000012.5d", "12.500000", nullptr},
        {"-" + zeros + "12d30m", "-12.500000", nullptr},
        {"12." + zeros + "1d", "12.000000", nullptr},
        {"12.50000000000000000000000000001d", "12.500000", nullptr},
        {"12:30:" + zeros + "36.5", "12.510139", nullptr},
        {"12345678901234567890123d", nullptr,
         "\a\aError: deg 12345679377913908035584.000000 is out of range [-180..180]\n"},
        {nines + "d", nullptr, "\a\aError: deg inf is out of range [-180..180]\n"},
        {"-" + nines + ":00:00", nullptr, "\a\aError: deg -inf is out of range [-180..180]\n"},
        {"12d" + nines + "m", nullptr, "\a\aError: min inf is out of range [0..59.99]\n"},
    });
}

TEST(Dmctodeg, LeavesTheTextUnchangedAndReturnsNoNegativeZero)
{
    // The text is held in a writable array, so any write dmctodeg made to it would show in the
    // comparison below.
    char text[] = "12d 30m 36c";
    parse_angle(text);
    EXPECT_STREQ(text, "12d 30m 36c");

    // Each of these spellings of zero must print as "0.000000" and never as "-0.000000".
    for (const char *zero : {"-0:00:00", "0dS", "-0.00."}) {
        parse_outcome outcome = parse_angle(zero);
        EXPECT_EQ(as_decimal(outcome.value), "0.000000") << zero;
    }
}

} // namespace
