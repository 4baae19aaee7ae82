/*
 * Tests text formatting of instants and values under settings that carry separators, month names
 * and default patterns. FormatDateTime expands a pattern of letter codes and quoted literals for
 * an instant. Format fills printf-like items (d, f, n, s, with width, precision and an optional
 * index) from a vector of TFormatArg values. Both functions take a TFormatSettings or fall back to
 * a process-wide default, which one test replaces and then restores. Bad input in either raises
 * EConvertError, whose message must name the problem and quote the format.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/datetime.h"
#include "base/errors.h"

namespace kelvaron {
namespace {

// A default-constructed TFormatSettings is the English set: a test below shows its defaults give
// English month names, "d/m/yyyy" and "hh:nn:ss".
TFormatSettings English() { return TFormatSettings{}; }

// Only the fields the tests read are changed; every other field keeps its default-constructed
// value.
TFormatSettings German() {
    TFormatSettings s;
    s.DecimalSeparator = ",";
    s.ThousandSeparator = ".";
    // "März" holds a non-ASCII letter, so the tests also check that month names pass into the
    // output unchanged.
    s.LongMonthNames = {"Januar", "Februar", "M\u00E4rz",    "April",   "Mai",      "Juni",
                        "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    s.ShortDateFormat = "dd.mm.yy";
    return s;
}

// French separates thousands with a narrow no-break space (U+202F).
TFormatSettings French() {
    TFormatSettings s;
    s.DecimalSeparator = ",";
    // The separator is a string of more than one byte, so separators cannot be single characters.
    s.ThousandSeparator = "\u202F";
    return s;
}

// The time fraction is added to the day count, which agrees with ComposeDateTime only for days at
// or after serial 0; the one earlier date below, year 987, has time zero.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

// ---- date-time patterns ----------------------------------------------------

struct TPatternCase {
    const char* Pattern;
    TDateTime Instant;
    const char* Expected;
};

class FormatDateTimeTest : public ::testing::TestWithParam<TPatternCase> {};

TEST_P(FormatDateTimeTest, English) {
    // Pattern letters ignore case, as the upper-case "HH:NN D MMMM YYYY" row shows.
    EXPECT_EQ(FormatDateTime(GetParam().Pattern, GetParam().Instant, English()), GetParam().Expected);
}

// In the rows, nn is minutes and mm is the month. A doubled letter pads with a zero, and yyyy pads
// to four digits (0987). am/pm and a/p switch to a 12-hour clock that shows 12 at midnight and
// noon and copies the pattern's letter case. Text in double or single quotes is copied as written,
// including a quote of the other kind.
INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatDateTimeTest,
    ::testing::Values(
        TPatternCase{"hh:nn:ss d mmmm yyyy", At(2024, 1, 5, 9, 3, 7), "09:03:07 5 January 2024"},
        TPatternCase{"hh:nn:ss d mmmm yyyy", At(2024, 3, 5, 14, 3, 7), "14:03:07 5 March 2024"},
        TPatternCase{"hh:nn", At(2024, 1, 25, 17, 55, 9), "17:55"},
        // Rounded to the millisecond, then split: .9 s does not round the
        // seconds up, but 0.4 ms before midnight belongs to the next day.
        TPatternCase{"hh:nn:ss", At(2024, 1, 5, 9, 3, 7, 900), "09:03:07"},
        TPatternCase{"d mmmm yyyy hh:nn:ss.zzz", EncodeDate(2023, 12, 31) + 86399999.6 / MSecsPerDay,
                     "1 January 2024 00:00:00.000"},
        TPatternCase{"dd/mm/yyyy", At(2024, 2, 3, 0, 0, 0), "03/02/2024"},
        TPatternCase{"d/m/yy", At(2009, 11, 30, 0, 0, 0), "30/11/09"},
        TPatternCase{"yyyy-mm-dd", At(987, 6, 1, 0, 0, 0), "0987-06-01"},
        TPatternCase{"HH:NN D MMMM YYYY", At(2024, 12, 24, 23, 5, 0), "23:05 24 December 2024"},
        TPatternCase{"h:n:s", At(2024, 1, 1, 7, 8, 9), "7:8:9"},
        TPatternCase{"h:nn am/pm", At(2024, 1, 1, 0, 30, 0), "12:30 am"},
        TPatternCase{"h:nn AM/PM", At(2024, 1, 1, 13, 30, 0), "1:30 PM"},
        TPatternCase{"hh:nn a/p", At(2024, 1, 1, 12, 0, 0), "12:00 p"},
        TPatternCase{"\"day\" d \"of\" mmmm", At(2024, 5, 8, 0, 0, 0), "day 8 of May"},
        TPatternCase{"'hh' hh \"'\"", At(2024, 5, 8, 6, 0, 0), "hh 06 '"},
        TPatternCase{"yyyy-mm-ddThh:nn:ss (\u00B0)", At(2024, 5, 8, 6, 1, 2), "2024-05-08T06:01:02 (\u00B0)"},
        // Values below zero: the day toward zero, the fraction's absolute
        // value as the time of day.
        TPatternCase{"d mmmm yyyy hh:nn", -1.25, "29 December 1899 06:00"},
        TPatternCase{"d mmmm yyyy hh:nn", 0.0, "30 December 1899 00:00"},
        TPatternCase{"d mmmm yyyy", -693593.0, "1 January 0001"},
        TPatternCase{"d mmmm yyyy hh:nn", 2958465.75, "31 December 9999 18:00"}));

TEST(FormatDateTimeSettingsTest, MonthNamesComeFromTheSettings) {
    // A settings object's own short date format works as an ordinary pattern; yy gives the last
    // two digits of the year.
    EXPECT_EQ(FormatDateTime("d mmmm yyyy", At(2024, 3, 5, 0, 0, 0), German()), "5 M\u00E4rz 2024");
    EXPECT_EQ(FormatDateTime(German().ShortDateFormat, At(2024, 3, 5, 0, 0, 0), German()),
              "05.03.24");
}

// The default is shared by the whole process, so it is saved and put back. EXPECT_ failures do not
// end the test, so the restore always runs.
TEST(FormatDateTimeSettingsTest, DefaultSettingsAreEnglishAndReplaceable) {
    const TFormatSettings saved = DefaultFormatSettings();
    const TDateTime t = At(2024, 10, 1, 8, 0, 0);
    SetDefaultFormatSettings(English());
    EXPECT_EQ(FormatDateTime("d mmmm", t), "1 October");
    EXPECT_EQ(DefaultFormatSettings().ShortDateFormat, "d/m/yyyy");
    EXPECT_EQ(DefaultFormatSettings().LongTimeFormat, "hh:nn:ss");
    SetDefaultFormatSettings(German());
    EXPECT_EQ(FormatDateTime("d mmmm", t), "1 Oktober");
    // Format without settings also reads the default, so under the German settings 2.5 prints with
    // a decimal comma.
    EXPECT_EQ(Format("%.1f", {2.5}), "2,5");
    SetDefaultFormatSettings(saved);
}

TEST(FormatDateTimeRangeTest, RefusesInstantsOutsideYears1To9999) {
    // -693594.5 lies before 0001-01-01 (serial -693593), and 2958466 is the day after 9999-12-31.
    // NaN and both infinities are refused as well.
    for (double t : {-693594.5, 2958466.0, 1e300, -1e300, std::nan(""), HUGE_VAL})
        EXPECT_THROW(FormatDateTime("yyyy", t, English()), EConvertError) << t;
    // The last millisecond of 9999 rounds into year 10000.
    EXPECT_THROW(FormatDateTime("yyyy", 2958465.0 + 86399999.7 / MSecsPerDay, English()),
                 EConvertError);
}

// ---- format items -----------------------------------------------------------

struct TFormatCase {
    const char* Format;
    // Each argument holds a 64-bit integer, a double or a string, and it must match the type of
    // the item that uses it (see FormatErrorTest).
    std::vector<TFormatArg> Args;
    const char* Expected;
};

class FormatItemsTest : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(FormatItemsTest, English) {
    EXPECT_EQ(Format(GetParam().Format, GetParam().Args, English()), GetParam().Expected);
}

// n gives fixed-point output with thousand separators, f gives it without them, and %0:d takes its
// argument by index.
INSTANTIATE_TEST_SUITE_P(
    PanelFormats, FormatItemsTest,
    ::testing::Values(
        TFormatCase{"%.5n", {2460335.12345}, "2,460,335.12345"},
        TFormatCase{"%.0n %s = %.1f %s",
                    {384400.7, std::string("km"), 384400.7 / 6378.15, std::string("earth radii")},
                    "384,401 km = 60.3 earth radii"},
        TFormatCase{"%.0n %s = %.3f %s",
                    {0.98331 * 149597869.0, std::string("km"), 0.98331,
                     std::string("astronomical units")},
                    "147,101,081 km = 0.983 astronomical units"},
        TFormatCase{"%.4f%s", {0.51812, std::string("\u00B0")}, "0.5181\u00B0"},
        TFormatCase{"%0:d days, %1:d hours, %2:d minutes",
                    {std::int64_t{12}, std::int64_t{5}, std::int64_t{33}},
                    "12 days, 5 hours, 33 minutes"},
        TFormatCase{"%s UTC %s", {std::string("17:55"), std::string("25 January 2024")},
                    "17:55 UTC 25 January 2024"}));

// With no precision given, n and f use two decimals (1,234.50 and 3.14). -0.04 at one decimal
// prints "0.0" with no minus sign. 1e21 is written out in full digits. NaN and the infinities
// print as NAN, INF and -INF.
INSTANTIATE_TEST_SUITE_P(
    Numbers, FormatItemsTest,
    ::testing::Values(
        TFormatCase{"%.0n", {999.4}, "999"},
        TFormatCase{"%.0n", {999.5}, "1,000"},
        TFormatCase{"%.2n", {-1234567.891}, "-1,234,567.89"},
        TFormatCase{"%.0n", {100000.0}, "100,000"},
        TFormatCase{"%.3n", {0.0005}, "0.001"},
        TFormatCase{"%n", {1234.5}, "1,234.50"},
        TFormatCase{"%f", {3.14159}, "3.14"},
        TFormatCase{"%.0f", {1234567.0}, "1234567"},
        // Correctly rounded from the binary value: 0.125 and 0.375 are exact
        // halves (to even), 2.675 and 1.005 lie just below their halves.
        TFormatCase{"%.2f %.2f %.2f %.2f", {0.125, 0.375, 2.675, 1.005}, "0.12 0.38 2.67 1.00"},
        TFormatCase{"%.1f", {-0.04}, "0.0"},
        TFormatCase{"%.20f", {0.1}, "0.10000000000000000555"},
        TFormatCase{"%.0n", {1e21}, "1,000,000,000,000,000,000,000"},
        TFormatCase{"%.1f %.1f %.1f", {std::nan(""), HUGE_VAL, -HUGE_VAL}, "NAN INF -INF"}));

// %% is a literal percent sign. Width pads on the left, or on the right with '-'. Precision on d
// sets the minimum number of digits, with the sign outside them (-007). The width of s counts
// characters, so "°C" gets four spaces to fill six. An unindexed item takes the argument after the
// previous one: "%1:s %0:s %s" gives b a b, and "%0:d %0:d %d" gives 7 7 8.
INSTANTIATE_TEST_SUITE_P(
    ItemsAndIndexes, FormatItemsTest,
    ::testing::Values(
        TFormatCase{"%d%%", {std::int64_t{45}}, "45%"},
        TFormatCase{"%d", {std::int64_t{-9223372036854775807 - 1}}, "-9223372036854775808"},
        TFormatCase{"[%5d|%-5d|%.3d]", {std::int64_t{42}, std::int64_t{42}, std::int64_t{-7}},
                    "[   42|42   |-007]"},
        TFormatCase{"[%6s|%-6s]", {std::string("\u00B0C"), std::string("ab")}, "[    \u00B0C|ab    ]"},
        TFormatCase{"%1:s %0:s %s", {std::string("a"), std::string("b")}, "b a b"},
        TFormatCase{"%0:d %0:d %d", {std::int64_t{7}, std::int64_t{8}}, "7 7 8"},
        TFormatCase{"100%% %s", {std::string("sure")}, "100% sure"},
        TFormatCase{"no items", {}, "no items"}));

// The separators come only from the settings passed in, and an empty ThousandSeparator turns
// grouping off.
TEST(FormatSeparatorsTest, ComeFromTheSettingsPassed) {
    EXPECT_EQ(Format("%.5n", {2460335.12345}, German()), "2.460.335,12345");
    EXPECT_EQ(Format("%.0n km = %.1f", {384400.7, 60.27}, German()), "384.401 km = 60,3");
    EXPECT_EQ(Format("%.4f\u00B0", {0.51812}, German()), "0,5181\u00B0");
    EXPECT_EQ(Format("%.5n", {2460335.12345}, French()), "2\u202F460\u202F335,12345");
    TFormatSettings none;
    none.ThousandSeparator = "";
    EXPECT_EQ(Format("%.0n", {147101081.0}, none), "147101081");
    // Integers and strings are never touched by the separators.
    EXPECT_EQ(Format("%d %s", {std::int64_t{1234567}, std::string("1.5")}, German()), "1234567 1.5");
}

struct TBadFormatCase {
    const char* Format;
    std::vector<TFormatArg> Args;
    // A fragment the message must contain; the test also requires the whole format string to
    // appear in it.
    const char* MessagePart;  // the message names the problem
};

class FormatErrorTest : public ::testing::TestWithParam<TBadFormatCase> {};

TEST_P(FormatErrorTest, RaisesConvertErrorNamingTheProblem) {
    try {
        Format(GetParam().Format, GetParam().Args, English());
        // If Format returns, ADD_FAILURE records the missing error. An exception of any other type
        // escapes the catch and fails the test as uncaught.
        ADD_FAILURE() << "no error for " << GetParam().Format;
    } catch (const EConvertError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().MessagePart), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(GetParam().Format), std::string::npos) << e.what();
    }
}

// No type conversion happens between integer, double and string arguments. "argument 1 is a
// floating" comes from an indexed item pointing at a double. "%d %d" and "%s" with too few
// arguments run past the end. A precision with no digits, a precision of 99, a precision on s, and
// a width of 99999 are all refused.
INSTANTIATE_TEST_SUITE_P(
    Mismatches, FormatErrorTest,
    ::testing::Values(
        TBadFormatCase{"%d", {1.5}, "expects an integer"},
        TBadFormatCase{"%.1f", {std::int64_t{3}}, "expects a floating-point number"},
        TBadFormatCase{"%.0n", {std::string("3")}, "expects a floating-point number"},
        TBadFormatCase{"%s", {std::int64_t{3}}, "expects a string"},
        TBadFormatCase{"%0:d days, %1:d hours", {std::int64_t{12}, 5.0}, "argument 1 is a floating"},
        TBadFormatCase{"%d %d", {std::int64_t{1}}, "refers to argument 1"},
        TBadFormatCase{"%3:d", {std::int64_t{1}}, "refers to argument 3"},
        TBadFormatCase{"%s", {}, "refers to argument 0"},
        TBadFormatCase{"%q", {std::int64_t{1}}, "unknown type"},
        TBadFormatCase{"50%", {}, "ends without a type"},
        TBadFormatCase{"%.f", {1.0}, "precision"},
        TBadFormatCase{"%.99f", {1.0}, "precision"},
        TBadFormatCase{"%.2s", {std::string("abc")}, "precision"},
        TBadFormatCase{"%99999d", {std::int64_t{1}}, "width"}));

}  // namespace
}  // namespace kelvaron
