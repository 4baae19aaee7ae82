/*
 * Tests the conversions between calendar dates, Julian dates and TDateTime values. By default a
 * date before the 1582 change is read in the Julian calendar and one from 15 October 1582 on in
 * the Gregorian; a switch date given as the last argument moves that gap, while the separate
 * Julian and Gregorian functions each apply one calendar throughout. Invalid dates, negative or
 * non-finite Julian dates and years the display encoder cannot hold raise EConvertError, whose
 * text ConvertErrorOf captures for comparison. Two walks check every day of years 1 to 9999
 * against a counter kept here and against the day-number encoder of base/.
 */
#include "astro/calendar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/datetime.h"
#include "base/errors.h"

namespace kelvaron {
namespace {

// A year-month-day triple, so that one date compares and prints as one value in gtest assertions.
struct TCalendarDate {
    int Year;
    int Month;
    int Day;
};

// Aggregates have no built-in ==, and EXPECT_EQ on TCalendarDate needs one; all three fields must
// match.
bool operator==(const TCalendarDate& a, const TCalendarDate& b) {
    return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day;
}

// gtest finds this by argument-dependent lookup, so a failing date prints as 1582-10-4 rather than
// as raw bytes.
void PrintTo(const TCalendarDate& d, std::ostream* os) {
    *os << d.Year << '-' << d.Month << '-' << d.Day;
}

// Wraps the out-parameter form of JDToCalendar so its result can go straight into EXPECT_EQ; the
// default calendar switch applies.
TCalendarDate CalendarOf(double jd) {
    TCalendarDate d{};
    JDToCalendar(jd, d.Year, d.Month, d.Day);
    return d;
}

// Runs `call` and returns the EConvertError message it raised, or "" if none.
template <typename F>
std::string ConvertErrorOf(F call) {
    // Only EConvertError is caught; any other exception leaves the helper and fails the test on
    // its own.
    try {
        call();
    } catch (const EConvertError& e) {
        return e.what();
    }
    // An empty result means the call finished, so it differs from every expected message and the
    // assertion shows that no error was raised.
    return "";
}

TEST(JulianDateOffsetTest, ConvertsBothWays) {
    // TDateTime 0 is 1899-12-30 00:00, which begins at JD 2415018.5.
    EXPECT_EQ(JulianFromDateTime(0.0), 2415018.5);
    // 2451544.5 − 2415018.5 = 36526, the TDateTime of 2000-01-01.
    EXPECT_EQ(DateTimeFromJulian(2451544.5), 36526.0);
    // Exact equality holds because the half-day offset and .75 are exact binary fractions, so
    // adding and subtracting lose nothing.
    EXPECT_EQ(DateTimeFromJulian(JulianFromDateTime(45306.75)), 45306.75);
}

// Meeus, Astronomical Algorithms, chapter 7: example 7.a and table 7.a
// (at 0h), and the days either side of the calendar change.
struct TJDCase {
    TCalendarDate Date;
    // Each value is the Julian date at 0h, so it always ends in .5.
    double JD;
};

class CalendarToJDTest : public ::testing::TestWithParam<TJDCase> {};

TEST_P(CalendarToJDTest, GivesMeeusValueAndBack) {
    const TJDCase& c = GetParam();
    EXPECT_EQ(CalendarToJD(c.Date.Year, c.Date.Month, c.Date.Day), c.JD);
    EXPECT_EQ(CalendarOf(c.JD), c.Date);
    // A civil day runs from .5 to the next .5: 2451544.5 + 0.999 = 2451545.499 is still
    // 2000-01-01.
    EXPECT_EQ(CalendarOf(c.JD + 0.999), c.Date) << "any time of that day";
}

// The cases include 4 and 15 October 1582, one Julian date apart (2299159.5 and 2299160.5), and
// the range ends 1-01-01 and 9999-12-31.
INSTANTIATE_TEST_SUITE_P(PublishedDates, CalendarToJDTest,
                         ::testing::Values(TJDCase{{2000, 1, 1}, 2451544.5},
                                           TJDCase{{1923, 1, 17}, 2423436.5},
                                           TJDCase{{1957, 10, 4}, 2436115.5},
                                           TJDCase{{1999, 1, 1}, 2451179.5},
                                           TJDCase{{1987, 1, 27}, 2446822.5},
                                           TJDCase{{1987, 6, 19}, 2446965.5},
                                           TJDCase{{1988, 1, 27}, 2447187.5},
                                           TJDCase{{1988, 6, 19}, 2447331.5},
                                           TJDCase{{1900, 1, 1}, 2415020.5},
                                           TJDCase{{1600, 1, 1}, 2305447.5},
                                           TJDCase{{1600, 12, 31}, 2305812.5},
                                           TJDCase{{837, 4, 10}, 2026871.5},
                                           TJDCase{{333, 1, 27}, 1842712.5},
                                           TJDCase{{1582, 10, 4}, 2299159.5},
                                           TJDCase{{1582, 10, 15}, 2299160.5},
                                           TJDCase{{1, 1, 1}, 1721423.5},
                                           TJDCase{{9999, 12, 31}, 5373483.5}));

// On its own the Julian 1582-10-15 lies 10 days after the Gregorian one; by 2000 the gap is 13, as
// the Julian calendar keeps the leap days of 1700, 1800 and 1900.
TEST(CalendarToJDTest, SeparateCalendarsDifferBy10DaysIn1582) {
    EXPECT_EQ(JulianCalendarToJD(1582, 10, 15), 2299170.5);
    EXPECT_EQ(GregorianCalendarToJD(1582, 10, 4), 2299149.5);
    EXPECT_EQ(GregorianCalendarToJD(2000, 1, 1), 2451544.5);
    EXPECT_EQ(JulianCalendarToJD(2000, 1, 1), 2451544.5 + 13);
}

TEST(CalendarToJDTest, AnotherSwitchMovesTheGap) {
    // Great Britain changed in 1752: Wednesday 2 September, then Thursday
    // 14 September.
    const double britain = GregorianCalendarToJD(1752, 9, 14);
    // This Julian date is passed as the switch in the calls below.
    EXPECT_EQ(britain, 2361221.5);
    // The day before the switch is read in the Julian calendar, just one Julian date earlier.
    EXPECT_EQ(CalendarToJD(1752, 9, 2, britain), 2361220.5);
    EXPECT_EQ(CalendarToJD(1752, 9, 14, britain), 2361221.5);
    // The 3rd to the 13th fall in the gap this switch opens.
    EXPECT_EQ(ConvertErrorOf([&] { CalendarToJD(1752, 9, 3, britain); }),
              "Date invalid due to calendar change");
    // With this later switch 1700 is a Julian year, so its 29 February exists; under the default
    // switch the same date is refused.
    EXPECT_EQ(CalendarToJD(1700, 2, 29, britain), JulianCalendarToJD(1700, 2, 29));
    TCalendarDate d{};
    // The inverse with the same switch gives back the Julian date.
    JDToCalendar(2361220.5, d.Year, d.Month, d.Day, britain);
    EXPECT_EQ(d, (TCalendarDate{1752, 9, 2}));
}

struct TRefusedDate {
    TCalendarDate Date;
    const char* Message;
};

class RefusedDateTest : public ::testing::TestWithParam<TRefusedDate> {};

// CalendarToDateTime must refuse each date with the same text as CalendarToJD.
TEST_P(RefusedDateTest, RaisesConvertError) {
    const TRefusedDate& c = GetParam();
    const TCalendarDate& d = c.Date;
    EXPECT_EQ(ConvertErrorOf([&] { CalendarToJD(d.Year, d.Month, d.Day); }), c.Message);
    EXPECT_EQ(ConvertErrorOf([&] { CalendarToDateTime(d.Year, d.Month, d.Day); }), c.Message);
}

// The last case is bad in year, month and day alike, yet the year is reported.
INSTANTIATE_TEST_SUITE_P(
    BadDates, RefusedDateTest,
    ::testing::Values(TRefusedDate{{1582, 10, 5}, "Date invalid due to calendar change"},
                      TRefusedDate{{1582, 10, 10}, "Date invalid due to calendar change"},
                      TRefusedDate{{1582, 10, 14}, "Date invalid due to calendar change"},
                      TRefusedDate{{1700, 2, 29}, "Invalid day"},
                      TRefusedDate{{2023, 2, 29}, "Invalid day"},
                      TRefusedDate{{2024, 2, 30}, "Invalid day"},
                      TRefusedDate{{2024, 4, 31}, "Invalid day"},
                      TRefusedDate{{2024, 12, 32}, "Invalid day"},
                      TRefusedDate{{2024, 3, 0}, "Invalid day"},
                      TRefusedDate{{2024, 3, -1}, "Invalid day"},
                      TRefusedDate{{2024, 15, 1}, "Invalid month"},
                      TRefusedDate{{2024, 0, 1}, "Invalid month"},
                      TRefusedDate{{2024, 13, 1}, "Invalid month"},
                      TRefusedDate{{2024, 14, 1}, "Invalid month"},
                      TRefusedDate{{2024, -3, 1}, "Invalid month"},
                      TRefusedDate{{0, 1, 1}, "Invalid year"},
                      TRefusedDate{{10000, 1, 1}, "Invalid year"},
                      TRefusedDate{{-5, 1, 1}, "Invalid year"},
                      TRefusedDate{{0, 13, 40}, "Invalid year"}));

TEST(LeapYearTest, TwentyNinthOfFebruaryInEachCalendar) {
    // 1500 lies before the change (Julian leap year); 1600 and 2024 are
    // Gregorian leap years; 1700 is none, although the Julian calendar
    // would have one.
    EXPECT_EQ(CalendarToJD(1500, 2, 29) + 1, CalendarToJD(1500, 3, 1));
    // 1600 is divisible by 400, so it keeps its leap day in the Gregorian calendar.
    EXPECT_EQ(CalendarToJD(1600, 2, 29) + 1, CalendarToJD(1600, 3, 1));
    EXPECT_EQ(CalendarToJD(2024, 2, 29) + 1, CalendarToJD(2024, 3, 1));
    // Under the default switch 1700 is Gregorian and not a leap year, so 28 February is followed
    // by 1 March.
    EXPECT_EQ(CalendarToJD(1700, 2, 28) + 1, CalendarToJD(1700, 3, 1));
    EXPECT_EQ(CalendarToJD(2023, 2, 28) + 1, CalendarToJD(2023, 3, 1));
    // The Julian-only function still has 1700-02-29, a multiple of four.
    EXPECT_NO_THROW(JulianCalendarToJD(1700, 2, 29));
    EXPECT_EQ(ConvertErrorOf([] { GregorianCalendarToJD(1700, 2, 29); }), "Invalid day");
    // Proleptically Gregorian, 1500 is a century year not divisible by 400, so it has no 29th.
    EXPECT_EQ(ConvertErrorOf([] { GregorianCalendarToJD(1500, 2, 29); }), "Invalid day");
    // 1501 is not divisible by four, so even the Julian calendar refuses it.
    EXPECT_EQ(ConvertErrorOf([] { JulianCalendarToJD(1501, 2, 29); }), "Invalid day");
}

struct TJDToDateCase {
    double JD;
    TCalendarDate Date;
};

class JDToCalendarTest : public ::testing::TestWithParam<TJDToDateCase> {};

TEST_P(JDToCalendarTest, NamesTheDayContainingTheInstant) {
    EXPECT_EQ(CalendarOf(GetParam().JD), GetParam().Date);
}

// Years before 1 are numbered astronomically: year 0 is 1 BC, and JD 0.0 falls on −4712 January 1.
INSTANTIATE_TEST_SUITE_P(
    Instants, JDToCalendarTest,
    ::testing::Values(TJDToDateCase{2299159.5, {1582, 10, 4}},
                      TJDToDateCase{2299160.49, {1582, 10, 4}},
                      TJDToDateCase{2299160.5, {1582, 10, 15}},
                      TJDToDateCase{2451545.0, {2000, 1, 1}},
                      TJDToDateCase{2451544.5, {2000, 1, 1}},
                      TJDToDateCase{2451545.5, {2000, 1, 2}},
                      TJDToDateCase{2436116.31, {1957, 10, 4}},
                      TJDToDateCase{1842713.0, {333, 1, 27}},
                      // Meeus, chapter 7: years before 1 in astronomical numbering.
                      TJDToDateCase{1507900.13, {-584, 5, 28}},
                      TJDToDateCase{1676496.5, {-123, 12, 31}},
                      TJDToDateCase{1676497.5, {-122, 1, 1}},
                      TJDToDateCase{1355866.5, {-1000, 2, 29}},
                      TJDToDateCase{1721422.5, {0, 12, 31}},
                      TJDToDateCase{0.0, {-4712, 1, 1}}));

TEST(JDToCalendarTest, EachCalendarOnItsOwn) {
    TCalendarDate d{};
    // In the Gregorian calendar alone, JD 2299159.5, the Julian 4 October, is 14 October.
    JDToGregorianCalendar(2299159.5, d.Year, d.Month, d.Day);
    EXPECT_EQ(d, (TCalendarDate{1582, 10, 14}));
    // In the Julian calendar alone, 2299160.5, the Gregorian 15 October, is 5 October.
    JDToJulianCalendar(2299160.5, d.Year, d.Month, d.Day);
    EXPECT_EQ(d, (TCalendarDate{1582, 10, 5}));
    // The Gregorian 2000-01-01 is 13 days later than the Julian 1999-12-19.
    JDToJulianCalendar(2451544.5, d.Year, d.Month, d.Day);
    EXPECT_EQ(d, (TCalendarDate{1999, 12, 19}));
}

TEST(JDToCalendarTest, RefusesNegativeAndUnusableJulianDates) {
    const char* negative = "Negative julian dates not supported";
    // Sentinel values that show whether a failing call wrote to its out-parameters.
    int y = 7, m = 7, d = 7;
    EXPECT_EQ(ConvertErrorOf([&] { JDToCalendar(-0.1, y, m, d); }), negative);
    EXPECT_EQ(ConvertErrorOf([&] { JDToJulianCalendar(-0.1, y, m, d); }), negative);
    EXPECT_EQ(ConvertErrorOf([&] { JDToGregorianCalendar(-0.1, y, m, d); }), negative);
    // TDateTime −2415018.6 is JD −0.1, the same negative instant as above.
    EXPECT_EQ(ConvertErrorOf([&] { DateTimeToCalendar(-2415018.6, y, m, d); }), negative);
    EXPECT_EQ(ConvertErrorOf([&] { ToDisplayDateTime(-2415018.6); }), negative);
    EXPECT_EQ((TCalendarDate{y, m, d}), (TCalendarDate{7, 7, 7})) << "a failed call changes nothing";
    // Values that no day number can hold are refused, not converted.
    EXPECT_THROW(JDToCalendar(std::nan(""), y, m, d), EConvertError);
    EXPECT_THROW(JDToCalendar(HUGE_VAL, y, m, d), EConvertError);
    EXPECT_THROW(JDToGregorianCalendar(1e300, y, m, d), EConvertError);
}

// Walks day by day from 1 January 1 to 31 December 9999 with a calendar of
// its own (Julian leap years up to 1582-10-04, then Gregorian ones) and checks
// that each day is the Julian date after the previous one, both ways.
TEST(CalendarRoundTripTest, EveryDayFromYear1To9999) {
    TCalendarDate date{1, 1, 1};
    // JD of 1 January 1, matching the published case.
    double expected = 1721423.5;
    int failures = 0;
    // The normal exit is the break on the last day; the failure cap only keeps a wrong rule from
    // flooding the output.
    while (failures < 5) {
        const double jd = CalendarToJD(date.Year, date.Month, date.Day);
        // Checks the forward value, the inverse at 0h and the inverse at 18:00 of the same day.
        if (jd != expected || !(CalendarOf(jd) == date) || !(CalendarOf(jd + 0.75) == date)) {
            ADD_FAILURE() << date.Year << '-' << date.Month << '-' << date.Day << ": JD " << jd
                          << ", expected " << expected;
            ++failures;
        }
        // Picks the leap rule this walk uses for the current day: Gregorian from 15 October 1582
        // on.
        const bool gregorian = jd >= CalendarSwitchJD;
        const bool leap = gregorian ? IsLeapYear(date.Year) : date.Year % 4 == 0;
        static constexpr int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Months run 1 to 12, so Month − 1 indexes kLength.
        const int length = date.Month == 2 && leap ? 29 : kLength[date.Month - 1];
        // Breaking before the advance leaves expected at the last day's Julian date.
        if (date.Year == 9999 && date.Month == 12 && date.Day == 31) break;
        // The date jumps eleven days while expected still grows by one, so 15 October must be
        // 2299160.5.
        if (date.Year == 1582 && date.Month == 10 && date.Day == 4) {
            date.Day = 15;
        } else if (date.Day < length) {
            ++date.Day;
        } else if (date.Month < 12) {
            ++date.Month;
            date.Day = 1;
        } else {
            ++date.Year;
            date.Month = 1;
            date.Day = 1;
        }
        expected += 1.0;
    }
    // Fails too if the failure cap stopped the walk early.
    EXPECT_EQ(expected, 5373483.5);
}

// The Gregorian conversions agree with the proleptic-Gregorian encoder of
// base/ (an algorithm of a different family) over their whole range.
TEST(CalendarRoundTripTest, GregorianMatchesDateEncoder) {
    // Every third day keeps the run short; the day number counts from the TDateTime epoch, so
    // adding JulianDateOffset gives the Julian date at 0h.
    for (std::int64_t day = DayNumberFromCivil(1, 1, 1); day <= DayNumberFromCivil(9999, 12, 31);
         day += 3) {
        int y = 0, m = 0, d = 0;
        CivilFromDayNumber(day, y, m, d);
        ASSERT_EQ(GregorianCalendarToJD(y, m, d), static_cast<double>(day) + JulianDateOffset)
            << y << '-' << m << '-' << d;
    }
    // Down to Julian date 0, where years before 1 appear.
    const auto firstDay = static_cast<std::int64_t>(-JulianDateOffset + 0.5);
    for (std::int64_t day = firstDay; day <= DayNumberFromCivil(9999, 12, 31); day += 1) {
        int y = 0, m = 0, d = 0;
        CivilFromDayNumber(day, y, m, d);
        TCalendarDate g{};
        // The extra 0.3 puts the instant inside the day, away from the 0h boundary.
        JDToGregorianCalendar(static_cast<double>(day) + JulianDateOffset + 0.3, g.Year, g.Month,
                              g.Day);
        ASSERT_EQ(g, (TCalendarDate{y, m, d}));
    }
}

TEST(DateTimeCalendarTest, ComposesJulianDateConversions) {
    EXPECT_EQ(CalendarToDateTime(2000, 1, 1), 36526.0);
    EXPECT_EQ(CalendarToDateTime(1899, 12, 30), 0.0);
    // TDateTime runs on without a gap; the ten dropped days exist only in the labels.
    EXPECT_EQ(CalendarToDateTime(1582, 10, 4) + 1, CalendarToDateTime(1582, 10, 15));
    TCalendarDate d{};
    // .75 is 18:00 of the same day.
    DateTimeToCalendar(36526.75, d.Year, d.Month, d.Day);
    EXPECT_EQ(d, (TCalendarDate{2000, 1, 1}));
    // TDateTime counts linearly here: -1.25 is 1899-12-28 18:00.
    DateTimeToCalendar(-1.25, d.Year, d.Month, d.Day);
    EXPECT_EQ(d, (TCalendarDate{1899, 12, 28}));
}

class DisplayDateTimeUnchangedTest : public ::testing::TestWithParam<double> {};

TEST_P(DisplayDateTimeUnchangedTest, FromEpochOn) {
    // Values from the epoch on pass through unchanged.
    EXPECT_EQ(ToDisplayDateTime(GetParam()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Instants, DisplayDateTimeUnchangedTest,
                         ::testing::Values(0.0, 0.5, 1.0, 36526.0, 45306.7465, 45316.99999,
                                           2958465.25));

// The formatter reads a negative value as a day part and a positive time of day, so 1899-12-28
// 18:00 (linear −1.25) becomes −2.75 and 1899-12-29 06:00 (−0.75) becomes −1.25; whole days such
// as −3.0 stay.
TEST(DisplayDateTimeTest, MovesNegativeValuesIntoTheFormattersReading) {
    EXPECT_EQ(ToDisplayDateTime(-1.25), -2.75);
    EXPECT_EQ(ToDisplayDateTime(-0.75), -1.25);
    EXPECT_EQ(ToDisplayDateTime(-3.0), -3.0);
    // The formatter's own reading of the result gives back the calendar day
    // and the time of day of the instant.
    struct {
        double Instant;
        TCalendarDate Date;
        int Hour;
    } cases[] = {
        {-1.25, {1899, 12, 28}, 18},
        {static_cast<double>(DayNumberFromCivil(1800, 6, 15)) + 0.25, {1800, 6, 15}, 6},
        {static_cast<double>(DayNumberFromCivil(1800, 6, 15)) + 0.75, {1800, 6, 15}, 18},
        // 1582-10-14 12:00 in the Gregorian calendar is 1582-10-04 Julian.
        {static_cast<double>(DayNumberFromCivil(1582, 10, 14)) + 0.5, {1582, 10, 4}, 12},
        {static_cast<double>(DayNumberFromCivil(1000, 1, 1)) + 0.5, {999, 12, 27}, 12},
    };
    for (const auto& c : cases) {
        const TDateTime v = ToDisplayDateTime(c.Instant);
        int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
        DecodeDateTime(v, y, m, d, h, n, s, ms);
        EXPECT_EQ((TCalendarDate{y, m, d}), c.Date) << c.Instant;
        EXPECT_EQ(h, c.Hour) << c.Instant;
    }
}

TEST(DisplayDateTimeTest, RefusesYearsTheEncoderCannotHold) {
    // 31 December of year 0 (1 BC).
    EXPECT_THROW(ToDisplayDateTime(DateTimeFromJulian(1721422.5)), EConvertError);
    EXPECT_NO_THROW(ToDisplayDateTime(DateTimeFromJulian(1721423.5)));
}

}  // namespace
}  // namespace kelvaron
