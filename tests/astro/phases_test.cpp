// Phase instants, searches, lunations and blue moons: Meeus's worked
// examples, published phase times, and properties over several years.
#include "astro/phases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "astro/calendar.h"
#include "astro/sun_moon.h"
#include "theories/moon_aux.h"

namespace kelvaron {

// Test names and messages show the phase by name (the enumeration is a byte,
// which GoogleTest would print as a character).
void PrintTo(TMoonPhase p, std::ostream* os) {
    static const char* const names[] = {"New",  "WaxingCrescent", "FirstQuarter", "WaxingGibbous",
                                        "Full", "WaningGibbous",  "LastQuarter",  "WaningCrescent"};
    if (p < 8) *os << names[p]; else *os << "Phase" << int(p);
}

namespace {

constexpr double Minute = 1.0 / 1440.0;

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0) {
    return CalendarToDateTime(y, mo, d) + (h * 60 + mi) * Minute;
}

// Meeus, Astronomical Algorithms, chapter 49: examples 49.a and 49.b and the
// new moon of k = 0, to five decimals of a Julian Ephemeris Day.
struct JdeCase {
    int Year, Month, Day, Hour;
    TMoonPhase Phase;
    double K;
    double Jde;
};

void PrintTo(const JdeCase& c, std::ostream* os) {
    *os << c.Year << '-' << c.Month << '-' << c.Day << 'T' << c.Hour << "h-";
    PrintTo(c.Phase, os);
}

class PrincipalPhaseExample : public testing::TestWithParam<JdeCase> {};

TEST_P(PrincipalPhaseExample, MatchesMeeus) {
    const JdeCase& c = GetParam();
    const TDateTime from = At(c.Year, c.Month, c.Day, c.Hour);
    EXPECT_EQ(MeanPhaseArguments(from, c.Phase).k, c.K);
    EXPECT_NEAR(JulianFromDateTime(PrincipalPhaseInstant(from, c.Phase)), c.Jde, 0.000005);
}

INSTANTIATE_TEST_SUITE_P(
    Meeus, PrincipalPhaseExample,
    testing::Values(JdeCase{1977, 2, 15, 0, mpNew, -283.0, 2443192.65118},
                    JdeCase{2044, 1, 21, 0, mpLastQuarter, 544.75, 2467636.49186},
                    // Any moment of 2000-01-06 gives k = 0.
                    JdeCase{2000, 1, 6, 0, mpNew, 0.0, 2451550.26026},
                    JdeCase{2000, 1, 6, 12, mpNew, 0.0, 2451550.26026},
                    JdeCase{2000, 1, 6, 23, mpNew, 0.0, 2451550.26026}));

TEST(MeanPhaseArguments, KEndsInTheFractionOfThePhase) {
    const TDateTime t = At(2024, 1, 15);
    const double fractions[] = {0.0, 0.25, 0.5, 0.75};
    const TMoonPhase phases[] = {mpNew, mpFirstQuarter, mpFull, mpLastQuarter};
    for (int i = 0; i < 4; ++i) {
        const TMeanPhase a = MeanPhaseArguments(t, phases[i]);
        EXPECT_EQ(a.k - std::floor(a.k), fractions[i]);
        EXPECT_EQ(a.E, EccentricityFactor(t));  // of the date, not of k
    }
    // Meeus 49.a: k = -283, E = 1.0005753, M = -8234.2625, M' = -108984.6278,
    // F = -110399.0416, Omega = 567.3176 (before reduction).
    const TMeanPhase a = MeanPhaseArguments(At(1977, 2, 15), mpNew);
    EXPECT_NEAR(a.JDE, 2443192.94102, 1e-5);
    EXPECT_NEAR(a.M, -8234.2625, 1e-4);
    EXPECT_NEAR(a.MPrime, -108984.6278, 1e-4);
    EXPECT_NEAR(a.F, -110399.0416, 1e-4);
    EXPECT_NEAR(a.Omega, 567.3176, 1e-4);
}

TEST(PrincipalPhaseInstant, RefusesIntermediatePhases) {
    for (TMoonPhase p : {mpWaxingCrescent, mpWaxingGibbous, mpWaningGibbous, mpWaningCrescent,
                         static_cast<TMoonPhase>(8)}) {
        try {
            PrincipalPhaseInstant(At(2024, 1, 15), p);
            FAIL() << "phase " << int(p) << " accepted";
        } catch (const E_OutOfAlgorithmRange& e) {
            EXPECT_STREQ(e.what(), "Invalid TMoonPhase");
        }
    }
}

TEST(PhaseInstantNear, ValueOutsideTheEnumerationGivesZero) {
    EXPECT_EQ(PhaseInstantNear(At(2024, 1, 15), static_cast<TMoonPhase>(8)), 0.0);
    EXPECT_EQ(PhaseInstantNear(At(2024, 1, 15), static_cast<TMoonPhase>(255)), 0.0);
}

TEST(PhaseSearches, ValueOutsideTheEnumerationRaises) {
    for (auto search : {&PrecedingPhase, &FollowingPhase}) {
        try {
            search(At(2024, 1, 15), static_cast<TMoonPhase>(9));
            FAIL() << "no exception";
        } catch (const E_OutOfAlgorithmRange& e) {
            EXPECT_STREQ(e.what(), "No TDateTime possible");
        }
    }
}

TEST(PhaseSearches, NonFiniteInstantRaisesInsteadOfReturningNaN) {
    EXPECT_THROW(PrecedingPhase(std::nan(""), mpNew), E_OutOfAlgorithmRange);
    EXPECT_THROW(FollowingPhase(INFINITY, mpFull), E_OutOfAlgorithmRange);
    EXPECT_THROW(BlueMoonOnOrAfter(std::nan("")), E_OutOfAlgorithmRange);
}

// The phases around 2024-01-15 as the U.S. Naval Observatory publishes them
// (Astronomical Applications Department, "Phases of the Moon", 2024; UT
// rounded to the minute). The algorithm's instants are dynamical time, used
// unchanged, so each falls Delta T after the published one:
// Delta T = TT - UT1 = 32.184 s + 37 s (TAI - UTC since 2017) - (UT1 - UTC,
// a few hundredths of a second in January 2024, IERS Bulletin A) = 69.2 s.
// Allowance around published + Delta T: 30 s for the rounding to the minute,
// and 20 s for the algorithm itself, whose error against the full
// ELP-2000/82 Meeus gives as a few seconds on average and under 20 s at most.
TEST(PhaseSearches, LunationOfJanuary2024) {
    constexpr double Second = 1.0 / 86400.0;
    constexpr double DeltaT = 69.2 * Second;
    constexpr double Allowance = (30.0 + 20.0) * Second;
    const TDateTime t = At(2024, 1, 15);
    const TDateTime newMoon = PrecedingPhase(t, mpNew);
    struct Case { const char* What; TDateTime Got; TDateTime Published; };
    const Case cases[] = {
        {"new moon", newMoon, At(2024, 1, 11, 11, 57)},
        {"first quarter", FollowingPhase(newMoon, mpFirstQuarter), At(2024, 1, 18, 3, 52)},
        {"full moon", FollowingPhase(newMoon, mpFull), At(2024, 1, 25, 17, 54)},
        {"last quarter", FollowingPhase(newMoon, mpLastQuarter), At(2024, 2, 2, 23, 18)},
        {"next new moon", FollowingPhase(t, mpNew), At(2024, 2, 9, 22, 59)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.Got, c.Published + DeltaT, Allowance)
            << c.What << ": " << (c.Got - c.Published - DeltaT) / Second << " s off";
    }
    EXPECT_EQ(LunationNumber(newMoon + 1.0), 1250);
    EXPECT_EQ(LunationNumber(t), 1250);
}

TEST(PhaseSearches, ASecondAroundAPhaseFindsThatPhase) {
    const TDateTime full = FollowingPhase(At(2024, 1, 15), mpFull);
    const double second = 1.0 / 86400.0;
    // Recomputed from another date the instant may move by a few
    // milliseconds, hence the tolerance.
    EXPECT_NEAR(PrecedingPhase(full + second, mpFull), full, 1e-6);
    EXPECT_NEAR(FollowingPhase(full - second, mpFull), full, 1e-6);
    EXPECT_LT(PrecedingPhase(full - second, mpFull), full - 29.0);
    EXPECT_GT(FollowingPhase(full + second, mpFull), full + 29.0);
}

TEST(IntermediatePhaseInstant, AgeIsTheEighthOfTheMonth) {
    const TDateTime t = At(2024, 3, 1);
    for (TMoonPhase p : {mpWaxingCrescent, mpWaxingGibbous, mpWaningGibbous, mpWaningCrescent}) {
        const TDateTime x = IntermediatePhaseInstant(t, p);
        EXPECT_NEAR(MoonAgeDays(x), static_cast<int>(p) * SynodicMonth / 8.0, 1e-6) << int(p);
        EXPECT_LT(std::fabs(x - t), SynodicMonth) << int(p);
        EXPECT_EQ(PhaseInstantNear(t, p), x);
    }
}

// Over two years of instants every few hours, for every phase kind: the
// preceding instant is not after t, the following not before, and no
// instant of that kind lies strictly between them (they are one lunation
// apart, and the next instant after the preceding one is the following one).
class PhaseSearchProperty : public testing::TestWithParam<TMoonPhase> {};

TEST_P(PhaseSearchProperty, BracketsEveryInstant) {
    const TMoonPhase p = GetParam();
    const bool principal = p % 2 == 0;
    // Intermediate phases iterate on the theories: sample them more sparsely.
    const double step = principal ? 0.1537 : 2.371;
    const TDateTime end = principal ? At(2025, 1, 1) : At(2023, 7, 1);
    for (TDateTime t = At(2023, 1, 1) + 0.0123; t < end; t += step) {
        const TDateTime before = PrecedingPhase(t, p);
        const TDateTime after = FollowingPhase(t, p);
        ASSERT_LE(before, t);
        ASSERT_GE(after, t);
        const double gap = after - before;
        // Two instants of one kind are a lunation apart: 29.2 to 29.9 days
        // for new and full moons, a little more spread for the others.
        ASSERT_GT(gap, 29.0) << "t=" << t;
        ASSERT_LT(gap, 30.1) << "t=" << t;
        ASSERT_NEAR(FollowingPhase(before + 1.0, p), after, 1e-5) << "t=" << t;
    }
}

INSTANTIATE_TEST_SUITE_P(AllPhases, PhaseSearchProperty,
                         testing::Values(mpNew, mpWaxingCrescent, mpFirstQuarter, mpWaxingGibbous,
                                         mpFull, mpWaningGibbous, mpLastQuarter, mpWaningCrescent),
                         [](const testing::TestParamInfo<TMoonPhase>& p) {
                             std::ostringstream name;
                             PrintTo(p.param, &name);
                             return name.str();
                         });

TEST(PrincipalPhases, AgreeWithTheMoonsAge) {
    // Two independent theories: chapter 49's closed form against the
    // elongation from the ELP and VSOP series.
    for (TDateTime t = At(2023, 1, 1); t < At(2025, 1, 1); t += 9.7) {
        for (TMoonPhase p : {mpFirstQuarter, mpFull, mpLastQuarter}) {
            const TDateTime x = FollowingPhase(t, p);
            ASSERT_NEAR(MoonAgeDays(x), static_cast<int>(p) * SynodicMonth / 8.0, 0.01) << t << " phase " << int(p);
        }
    }
}

TEST(LunationNumber, ConstantBetweenNewMoonsAndOneMoreAtEach) {
    TDateTime previous = At(2022, 1, 1);
    std::int64_t previousNumber = LunationNumber(previous);
    TDateTime previousNewMoon = PrecedingPhase(previous, mpNew);
    int newMoonsSeen = 0;
    for (TDateTime t = previous + 0.125; t < At(2025, 1, 1); t += 0.125) {
        const std::int64_t n = LunationNumber(t);
        const TDateTime newMoon = PrecedingPhase(t, mpNew);
        // A new moon recomputed from a later date may move by a fraction of a
        // second; a different one lies a lunation away.
        if (std::fabs(newMoon - previousNewMoon) < 1.0) {
            ASSERT_EQ(n, previousNumber) << "t=" << t;
        } else {
            ASSERT_GT(newMoon, previous) << "t=" << t;  // the new moon lies in (previous, t]
            ASSERT_EQ(n, previousNumber + 1) << "t=" << t;
            ++newMoonsSeen;
        }
        previous = t;
        previousNumber = n;
        previousNewMoon = newMoon;
    }
    EXPECT_EQ(newMoonsSeen, 38);  // 2022: 13, 2023: 12, 2024: 13
}

TEST(LunationNumber, NumberedFromTheNewMoonOf1923) {
    EXPECT_EQ(LunationNumber(At(1923, 1, 18)), 1);
    EXPECT_EQ(LunationNumber(At(1923, 1, 16)), 0);
    EXPECT_EQ(LunationNumber(At(2023, 8, 20)), 1245);
}

TEST(LunationPhaseInstant, FindsThePhasesOfTheNumberedLunation) {
    // Lunation 1245 begins with the new moon of 2023-08-16 09:38 UTC;
    // its full moon is the blue moon of 2023-08-31 01:36.
    const TDateTime start = LunationPhaseInstant(1245, mpNew);
    EXPECT_GE(start, At(2023, 8, 16, 9, 38) - 2 * Minute);
    EXPECT_LT(start, At(2023, 8, 16, 9, 38) + 2 * Minute);
    const TDateTime full = LunationPhaseInstant(1245, mpFull);
    EXPECT_GE(full, At(2023, 8, 31, 1, 36) - 1e-9);
    EXPECT_LT(full, At(2023, 8, 31, 1, 37));
    EXPECT_EQ(LunationNumber(start + 1.0), 1245);
    // Computed from another date, E differs: the same instant to a fraction of a second.
    EXPECT_NEAR(LunationPhaseInstant(1250, mpNew), PrecedingPhase(At(2024, 1, 15), mpNew), 1e-5);
}

TEST(BlueMoonOnOrAfter, FindsTheSecondFullMoonOfAMonth) {
    const TDateTime first = BlueMoonOnOrAfter(At(2023, 1, 1), 0.0);
    EXPECT_GE(first, At(2023, 8, 31, 1, 36) - 1e-9);
    EXPECT_LT(first, At(2023, 8, 31, 1, 37));
    int y = 0, m = 0, d = 0;
    DateTimeToCalendar(BlueMoonOnOrAfter(At(2023, 9, 1), 0.0), y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20260531);
}

TEST(BlueMoonOnOrAfter, SuccessiveBlueMoonsSince2012) {
    // Second full moons of a calendar month (UTC) from 2012 to 2026.
    const int expected[] = {20120831, 20150731, 20180131, 20180331,
                            20201031, 20230831, 20260531};
    TDateTime from = At(2012, 1, 1);
    for (int date : expected) {
        const TDateTime blue = BlueMoonOnOrAfter(from, 0.0);
        int y = 0, m = 0, d = 0;
        DateTimeToCalendar(blue, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, date);
        // The full moon before it lies in the same month; the date is late in it.
        int y2 = 0, m2 = 0, d2 = 0;
        DateTimeToCalendar(PrecedingPhase(blue - 5.0, mpFull), y2, m2, d2);
        EXPECT_EQ(m2, m);
        EXPECT_GE(d, 28);
        from = blue + 1.0;
    }
}

TEST(BlueMoonOnOrAfter, AgreesWithAWalkThroughEveryFullMoon) {
    // 1990 to 2040: every full moon in turn; one that shares its calendar
    // month with the full moon before it is a blue moon, and the search must
    // find exactly these, in order.
    std::vector<TDateTime> walked;
    TDateTime previous = FollowingPhase(At(1990, 1, 1), mpFull);
    while (previous < At(2040, 1, 1)) {
        const TDateTime next = FollowingPhase(previous + 1.0, mpFull);
        int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
        DateTimeToCalendar(previous, y1, m1, d1);
        DateTimeToCalendar(next, y2, m2, d2);
        if (y1 == y2 && m1 == m2) walked.push_back(next);
        previous = next;
    }
    ASSERT_GT(walked.size(), 15u);  // about one every 2.7 years

    TDateTime from = At(1990, 1, 1);
    for (TDateTime expected : walked) {
        const TDateTime blue = BlueMoonOnOrAfter(from, 0.0);
        EXPECT_NEAR(blue, expected, 1e-5);
        from = blue + 1.0;
    }
}

TEST(BlueMoonOnOrAfter, MonthsOfAnotherZone) {
    // Ten hours east of Greenwich the full moon of 2020-10-31 14:49 UTC falls
    // on 1 November, so October has none there, and November gets two: the
    // second on 2020-11-30 09:30 UTC (19:30 local).
    const TDateTime blue = BlueMoonOnOrAfter(At(2020, 9, 1), -10.0 / 24.0);
    EXPECT_NEAR(blue, At(2020, 11, 30, 9, 30), 2 * Minute);
}

TEST(LunationHasBlueMoon, OnlyLunation1245Around2023To2024) {
    EXPECT_TRUE(LunationHasBlueMoon(1245));
    EXPECT_FALSE(LunationHasBlueMoon(1244));
    for (std::int32_t n = 1246; n <= 1261; ++n) EXPECT_FALSE(LunationHasBlueMoon(n)) << n;
}

}  // namespace
}  // namespace kelvaron
