// ΔT from the expressions of Espenak and Meeus against the values they were
// fitted to, and the turn of dynamical time into Universal Time.
#include "astro/delta_t.h"

#include <gtest/gtest.h>

#include <cmath>

#include "astro/calendar.h"

namespace kelvaron {
namespace {

struct TTableRow {
    double Year;
    double DeltaT;     // seconds
    double Tolerance;  // seconds
};

// "Historical values of Delta T", the table beside the expressions in
// F. Espenak and J. Meeus, Five Millennium Canon of Solar Eclipses: −1999 to
// +3000, NASA/TP–2006–214141 (from Morrison and Stephenson 2004 before 1955
// and from observations after). The table gives ΔT to 10 s before 1600, to
// 1 s to 1950, to 0.1 s from 1955; the expressions are smooth fits, so each
// row allows what the fit leaves at that precision.
constexpr TTableRow HistoricalTable[] = {
    {-500.0, 17190.0, 20.0}, {0.0, 10580.0, 10.0}, {500.0, 5710.0, 10.0},
    {1000.0, 1570.0, 10.0},  {1500.0, 200.0, 5.0},  {1600.0, 120.0, 1.0},
    {1700.0, 9.0, 0.5},      {1750.0, 13.0, 0.5},   {1800.0, 14.0, 0.5},
    {1850.0, 7.0, 0.5},      {1900.0, -2.7, 0.2},   {1910.0, 10.5, 0.2},
    {1920.0, 21.2, 0.2},     {1930.0, 24.0, 0.2},   {1940.0, 24.4, 0.2},
    {1950.0, 29.1, 0.2},     {1960.0, 33.2, 0.2},   {1970.0, 40.2, 0.2},
    {1980.0, 50.5, 0.2},     {1990.0, 56.9, 0.2},   {2000.0, 63.8, 0.2},
    {2005.0, 64.7, 0.2},
};

TEST(DeltaTSeconds, FollowsThePublishedTable) {
    for (const TTableRow& row : HistoricalTable) {
        EXPECT_NEAR(DeltaTSeconds(row.Year), row.DeltaT, row.Tolerance) << row.Year;
    }
}

// Where no table value exists, the expressions evaluated by hand:
//   2020: 62.92 + 0.32217·20 + 0.005589·20² = 71.599 (2005 to 2050);
//   2100: −20 + 32·2.8² − 0.5628·50 = 202.74 (2050 to 2150);
//   3000: −20 + 32·11.8² = 4435.68; −2000: −20 + 32·38.2² = 46675.68 (the
//   long-term parabola, also outside −1999 … +3000).
// The observed ΔT of 2020.0 was 69.36 s; the expression of 2006 could not know.
TEST(DeltaTSeconds, ExtrapolationsAreThePublishedExpressions) {
    EXPECT_NEAR(DeltaTSeconds(2020.0), 71.599, 1e-9);
    EXPECT_NEAR(DeltaTSeconds(2100.0), 202.74, 1e-9);
    EXPECT_NEAR(DeltaTSeconds(3000.0), 4435.68, 1e-9);
    EXPECT_NEAR(DeltaTSeconds(-2000.0), 46675.68, 1e-8);
    EXPECT_NEAR(DeltaTSeconds(10000.0), -20.0 + 32.0 * 81.8 * 81.8, 1e-7);
}

// The expressions were made to meet: a wrong coefficient or a piece used
// outside its years shows as a jump where two pieces join.
TEST(DeltaTSeconds, PiecesJoinWithinAThirdOfASecond) {
    for (const double year : {-500.0, 500.0, 1600.0, 1700.0, 1800.0, 1860.0, 1900.0, 1920.0,
                              1941.0, 1961.0, 1986.0, 2005.0, 2050.0, 2150.0}) {
        const double before = DeltaTSeconds(year - 1e-6);
        const double after = DeltaTSeconds(year);
        EXPECT_NEAR(before, after, 0.3) << year;
    }
}

TEST(DecimalYear, CountsJulianYearsFromJ2000) {
    // J2000.0 is 2000-01-01 12:00.
    EXPECT_EQ(DecimalYear(DateTimeFromJulian(2451545.0)), 2000.0);
    EXPECT_EQ(DecimalYear(DateTimeFromJulian(2451545.0 + 365.25 * 24.0)), 2024.0);
    EXPECT_EQ(DecimalYear(DateTimeFromJulian(2451545.0 - 365.25 * 1999.0)), 1.0);
    // 1900-01-01 00:00 lies within a day of 1900.0.
    EXPECT_NEAR(DecimalYear(CalendarToDateTime(1900, 1, 1)), 1900.0, 1.0 / 365.0);
}

TEST(UniversalFromDynamical, TakesDeltaTOfTheInstantsYear) {
    // 2000-01-01 12:00 TT: ΔT = 63.86 s, the constant of the 1986 to 2005 piece.
    const TDateTime j2000 = DateTimeFromJulian(2451545.0);
    EXPECT_NEAR((j2000 - UniversalFromDynamical(j2000)) * 86400.0, 63.86, 1e-6);
    // Year 1, some three hours (10574 s by the −500 to +500 piece at u = 0.01).
    const TDateTime year1 = DateTimeFromJulian(2451545.0 - 365.25 * 1999.0);
    const double u = 0.01;
    const double expected = 10583.6 - 1014.41 * u + 33.78311 * u * u - 5.952053 * u * u * u;
    EXPECT_NEAR((year1 - UniversalFromDynamical(year1)) * 86400.0, expected, 1e-3);
    // Around 1900 UT runs ahead of dynamical time.
    const TDateTime y1900 = DateTimeFromJulian(2451545.0 - 365.25 * 100.0);
    EXPECT_GT(UniversalFromDynamical(y1900), y1900);
}

}  // namespace
}  // namespace kelvaron
