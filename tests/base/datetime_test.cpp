/*
 * Tests the base library's calendar and clock conversions and the half-to-even rounding they
 * depend on. A date is a serial day count with 1899-12-30 as day 0, and the fraction of a day is
 * the time. Parameterised rows round-trip whole days through EncodeDate and DecodeDate. Separate
 * tests cover refused fields, negative serials and millisecond rounding that carries into the next
 * day. RoundHalfEven is compared bit for bit with std::nearbyint.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/datetime.h"
#include "base/errors.h"
#include "base/rounding.h"

namespace kelvaron {
namespace {

// A calendar date and the serial it must encode to; the test checks both directions, so one row
// fixes the encoding and the decoding together.
struct DateCase {
    int year, month, day;
    double dateTime;
};

class EncodeDecodeDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(EncodeDecodeDate, RoundTrips) {
    const DateCase c = GetParam();
    // Exact equality is meant here: whole-day serials are small integers, which a double holds
    // exactly.
    EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.dateTime);
    // The outputs start at zero, so a decoder that never writes them fails the comparisons.
    int y = 0, m = 0, d = 0;
    DecodeDate(c.dateTime, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
}

// The rows cover both sides of day 0 (-1, 0, 1), the range ends (years 1 and 9999), 1582-10-15,
// and the leap days of 2024 and 1600.
INSTANTIATE_TEST_SUITE_P(KnownDays, EncodeDecodeDate,
                         ::testing::Values(DateCase{1899, 12, 30, 0.0},
                                           DateCase{1899, 12, 31, 1.0},
                                           DateCase{1899, 12, 29, -1.0},
                                           DateCase{1900, 1, 1, 2.0},
                                           DateCase{2000, 1, 1, 36526.0},
                                           DateCase{1923, 1, 17, 8418.0},
                                           DateCase{2024, 2, 29, 45351.0},
                                           DateCase{1, 1, 1, -693593.0},
                                           DateCase{9999, 12, 31, 2958465.0},
                                           DateCase{1582, 10, 15, -115858.0},
                                           DateCase{1600, 2, 29, -109512.0}));

TEST(EncodeDate, RefusesWhatTheCalendarDoesNotHave) {
    // Years 0 and 10000 are outside the range, and 2023-02-29 fails the leap rule. 1900-02-29 also
    // fails, because 1900 is a century year not divisible by 400. Months 0 and 13, day 0 and April
    // 31 fail the field limits.
    const int bad[][3] = {{0, 1, 1},    {10000, 1, 1}, {2023, 2, 29}, {1900, 2, 29},
                          {2024, 4, 31}, {2024, 13, 1}, {2024, 0, 1},  {2024, 1, 0}};
    for (const auto& b : bad) {
        EXPECT_THROW(EncodeDate(b[0], b[1], b[2]), EConvertError) << b[0] << "-" << b[1] << "-" << b[2];
    }
    // 2000 is divisible by 400, so it is a leap year even though it is a century year.
    EXPECT_NO_THROW(EncodeDate(2000, 2, 29));
}

TEST(DecodeTime, NegativeValuesUseTheAbsoluteFraction) {
    // -1.25 is 1899-12-29 06:00: the day toward zero, the fraction as a time.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // -1.25 splits into day -1 (1899-12-29) and a fraction whose absolute value, 0.25, is the
    // time, 06:00; the time is not counted backward from midnight.
    DecodeDateTime(-1.25, y, mo, d, h, mi, s, ms);
    EXPECT_EQ(y, 1899);
    EXPECT_EQ(mo, 12);
    EXPECT_EQ(d, 29);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(mi, 0);
    // ComposeDateTime is the inverse: it subtracts the time from a negative day (-1 and 0.25 give
    // -1.25) but adds it to a positive day.
    EXPECT_EQ(ComposeDateTime(-1.0, 0.25), -1.25);
    EXPECT_EQ(ComposeDateTime(2.0, 0.25), 2.25);
}

TEST(DecodeTime, RoundsToTheMillisecondBeforeSplitting) {
    int h = 0, mi = 0, s = 0, ms = 0;
    DecodeTime(EncodeTime(9, 3, 7, 900), h, mi, s, ms);
    EXPECT_EQ(h, 9);
    EXPECT_EQ(mi, 3);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(ms, 900);
    // 23:59:59.9996 rounds up into 00:00:00.000 of the next day.
    const double t = 10.0 + (86399999.6 / MSecsPerDay);
    int y = 0, mo = 0, d = 0;
    DecodeDateTime(t, y, mo, d, h, mi, s, ms);
    EXPECT_EQ(d, 10);  // day 11 is 1900-01-10
    EXPECT_EQ(h, 0);
    EXPECT_EQ(ms, 0);
}

TEST(EncodeTime, RefusesOutOfRangeFields) {
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
}

// Exact halves go to the even neighbour: 2.5 gives 2 and 37.5 gives 38. -0.5 gives -0.0, which
// keeps the input's sign.
TEST(RoundHalfEven, SendsHalvesToTheEvenNeighbour) {
    const double cases[][2] = {{0.5, 0.0}, {1.5, 2.0}, {2.5, 2.0}, {-0.5, -0.0},
                               {-1.5, -2.0}, {12.5, 12.0}, {37.5, 38.0}, {2.4999, 2.0}};
    for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c[0]), c[1]) << c[0];
    EXPECT_EQ(RoundHalfEvenInt64(1e12 + 0.5), 1000000000000LL);
}

// Above 2^52 = 4503599627370496 every double is already an integer, so ±4503599627370495.5 are the
// largest halves that still have a choice to make.
TEST(RoundHalfEven, AgreesWithTheProcessorsConversionBitForBit) {
    // Halves, neighbours of halves, signed zeros, the edges of the 2^52 trick
    // and values that are integers already.
    std::vector<double> values = {0.0, -0.0, 0.49999999999999994, -0.49999999999999994,
                                  4503599627370495.5, -4503599627370495.5, 4503599627370496.0,
                                  9007199254740993.0, 1e300, -1e300};
    for (int i = -2000; i <= 2000; ++i) {
        const double half = i + 0.5;
        // For each i, the row adds the exact half, the adjacent doubles toward zero and toward
        // positive values, a fraction in sevenths and a large non-half value.
        values.insert(values.end(), {half, std::nextafter(half, 0.0), std::nextafter(half, 1e9),
                                     i / 7.0, i * 1234.5678});
    }
    for (const double x : values) {
        // In the default rounding mode std::nearbyint rounds halves to even and keeps signed zero,
        // so the signbit check catches -0.49999999999999994 turning into +0.
        const double expected = std::nearbyint(x);
        const double actual = RoundHalfEven(x);
        EXPECT_EQ(actual, expected) << x;
        EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << x;
    }
}

}  // namespace
}  // namespace kelvaron
