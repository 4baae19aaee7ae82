// The panel's values for one moment: texts in the window's formats, the
// lunation's phases, the blue-moon mark and hint, and that every value is
// computed for universal time.
#include "astro/panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "astro/calendar.h"
#include "astro/phases.h"
#include "astro/sun_moon.h"

namespace kelvaron {
namespace {

constexpr double Minute = 1.0 / 1440.0;

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0) {
    return CalendarToDateTime(y, mo, d) + (h * 60 + mi) * Minute;
}

TFormatSettings English() { return TFormatSettings{}; }

TEST(PhasePercentFromFraction, RoundsHalvesToEven) {
    struct Case { double Fraction; std::int32_t Percent; };
    const Case cases[] = {{0.125, 12}, {0.375, 38}, {0.625, 62}, {0.875, 88},
                          {0.0, 0},    {1.0, 100},  {0.4449, 44}, {0.4451, 45}};
    for (const Case& c : cases) EXPECT_EQ(PhasePercentFromFraction(c.Fraction), c.Percent) << c.Fraction;
}

TEST(FullMoonHintIndex, BlueMoonOrMonthOfTheFullMoon) {
    EXPECT_EQ(FullMoonHintIndex(true, At(2023, 8, 31, 1, 36)), 12);
    EXPECT_EQ(FullMoonHintIndex(false, At(2024, 1, 25, 17, 55)), 0);
    EXPECT_EQ(FullMoonHintIndex(false, At(2023, 9, 29, 9, 57)), 8);
    EXPECT_EQ(FullMoonHintIndex(false, At(2024, 12, 15, 9, 1)), 11);
    // Months are those of UTC: 23:30 UTC on 31 January is still January.
    EXPECT_EQ(FullMoonHintIndex(false, At(2026, 1, 31, 23, 30)), 0);
}

// Berlin in winter: one hour east, offset -60 (UTC = local - 1 h).
class PanelJanuary2024 : public testing::Test {
protected:
    static void SetUpTestSuite() {
        values_ = new TPanelValues(ComputePanelValues(At(2024, 1, 15, 1, 0), -60, English()));
    }
    static void TearDownTestSuite() { delete values_; }
    static const TPanelValues& V() { return *values_; }
    static TPanelValues* values_;
};
TPanelValues* PanelJanuary2024::values_ = nullptr;

TEST_F(PanelJanuary2024, TimesAndJulianDate) {
    EXPECT_EQ(V().valLocal, "01:00:00 15 January 2024");
    EXPECT_EQ(V().valUTC, "00:00:00 15 January 2024");
    EXPECT_EQ(V().valJulian, "2,460,324.50000");
    EXPECT_EQ(V().UniversalTime, At(2024, 1, 15));
}

TEST_F(PanelJanuary2024, PhasesOfTheCurrentLunation) {
    EXPECT_EQ(V().valNewMoon, "11:58 UTC 11 January 2024");
    EXPECT_EQ(V().valFirstQuart, "03:53 UTC 18 January 2024");
    EXPECT_EQ(V().valFullMoon, "17:55 UTC 25 January 2024");
    EXPECT_EQ(V().valLastQuart, "23:19 UTC 2 February 2024");
    EXPECT_EQ(V().valNextNewMoon, "23:00 UTC 9 February 2024");
    EXPECT_EQ(V().valLastLunation, "1250");
    EXPECT_EQ(V().valNextLunation, "1251");
    EXPECT_EQ(V().Lunation, 1250);
    EXPECT_EQ(V().NextLunation, 1251);
}

TEST_F(PanelJanuary2024, FullMoonCaptionIsPlainWithTheMonthsName) {
    EXPECT_FALSE(V().BlueMoon);
    EXPECT_EQ(V().FullMoonNameIndex, 0);
    EXPECT_EQ(V().FullMoonHint, "Wolf Moon");
}

TEST_F(PanelJanuary2024, NumbersAreThoseOfUniversalTime) {
    // Computing any of them from the local time instead would move the Moon
    // by half a degree.
    const TDateTime utc = At(2024, 1, 15);
    EXPECT_EQ(V().MoonDistance, MoonDistanceKm(utc));
    EXPECT_EQ(V().SunDistanceAu, SunDistanceAU(utc));
    EXPECT_EQ(V().MoonAge, MoonAgeDays(utc));
    EXPECT_EQ(V().PhaseAngle, MoonPhaseAngle(utc));
    EXPECT_EQ(V().Illumination, IlluminatedFraction(utc));
    EXPECT_EQ(V().BrightLimb, BrightLimbAngle(utc));
    EXPECT_EQ(V().MoonDiameter, MoonDiameterArcsec(utc));
    EXPECT_EQ(V().SunDiameter, SunDiameterArcsec(utc));
    EXPECT_EQ(V().PhasePercent, PhasePercentFromFraction(IlluminatedFraction(utc)));
}

TEST_F(PanelJanuary2024, TextsCarryTheNumbersInThePanelsFormats) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", V().MoonDistance / 6378.15);
    EXPECT_TRUE(std::regex_match(V().valMoonDistance,
                                 std::regex(R"(\d{3},\d{3} km = )" + std::string(buffer) +
                                            " earth radii")))
        << V().valMoonDistance;
    std::snprintf(buffer, sizeof buffer, "%.3f", V().SunDistanceAu);
    EXPECT_TRUE(std::regex_match(V().valSunDistance,
                                 std::regex(R"(147,\d{3},\d{3} km = )" + std::string(buffer) +
                                            " astronomical units")))
        << V().valSunDistance;
    std::snprintf(buffer, sizeof buffer, "%.4f\u00B0", V().MoonDiameter / 3600.0);
    EXPECT_EQ(V().valMoonSubtend, buffer);
    std::snprintf(buffer, sizeof buffer, "%.4f\u00B0", V().SunDiameter / 3600.0);
    EXPECT_EQ(V().valSunSubtend, buffer);
    EXPECT_EQ(V().valPhase, std::to_string(V().PhasePercent) + "% (0% = New, 100% = Full)");
}

// The age of the Moon is the elongation in longitude (the Moon's apparent
// longitude minus the Sun's, both with the same nutation) as a fraction of
// the mean synodic month, 29.530589 days; the text shows the whole days, then
// the fraction as hours and minutes, cut off, not rounded. The expectations
// are worked by hand from published places:
//
// 1992-04-12 0h: Meeus, Astronomical Algorithms, example 47.a gives the Moon's
// apparent longitude 133.167265 degrees and the true obliquity 23.440636;
// example 48.a the Sun's place alpha = 1h22m37.9s = 20.657917 degrees,
// delta = +8 deg 41' 47" = 8.696389 degrees. The Sun's longitude (Meeus 13.1):
// tan lambda = (sin alpha cos eps + tan delta sin eps) / cos alpha
//            = (0.352788 x 0.917473 + 0.152957 x 0.397799) / 0.935703,
// lambda = 22.339785 degrees (+-0.0003 from the rounding of alpha and delta).
// Elongation 110.827480 degrees, age 110.827480 / 360 x 29.530589 =
// 9.091113 days = 9 days 2 hours 11.2 minutes.
//
// J2000.0 (2000-01-01 12h): the truncated theories' reference places, the
// Moon's geometric longitude 223.31871 degrees and the Earth's heliocentric
// 100.3778 degrees at 0.98333 au. The Sun's apparent longitude is the
// opposite one, 280.3778, less the aberration 20.4898" / 0.98333 =
// 0.005788 degrees (the nutation is the same for both bodies and drops out).
// Elongation 223.31871 - 280.372012 + 360 = 302.946698 degrees, age 24.850540
// days = 24 days 20 hours 24.78 minutes: rounding would show 25 minutes.
TEST(PanelAgeOfTheMoon, WorkedFromPublishedPlaces) {
    struct Case { TDateTime Utc; double AgeDays; const char* Text; };
    const Case cases[] = {
        {At(1992, 4, 12), 9.091113, "9 days, 2 hours, 11 minutes"},
        {At(2000, 1, 1, 12, 0), 24.850540, "24 days, 20 hours, 24 minutes"},
    };
    for (const Case& c : cases) {
        const TPanelValues v = ComputePanelValuesForUtc(c.Utc, 0, English());
        // 0.0001 days (0.0012 degrees of elongation) covers the rounding of
        // the published figures many times over.
        EXPECT_NEAR(v.MoonAge, c.AgeDays, 1e-4) << c.Text;
        EXPECT_EQ(v.valAgeOfMoon, c.Text);
    }
}

TEST(Panel, UniversalTimeIsLocalPlusOffset) {
    // Summer time in Berlin: offset -120, two hours less.
    const TPanelValues summer = ComputePanelValues(At(2024, 7, 1, 14, 30), -120, English());
    EXPECT_EQ(summer.valLocal, "14:30:00 1 July 2024");
    EXPECT_EQ(summer.valUTC, "12:30:00 1 July 2024");
    // New York in winter: offset +300.
    const TPanelValues ny = ComputePanelValuesForUtc(At(2024, 1, 15, 3, 0), 300, English());
    EXPECT_EQ(ny.valLocal, "22:00:00 14 January 2024");
    EXPECT_EQ(ny.valUTC, "03:00:00 15 January 2024");
    EXPECT_EQ(ny.UniversalTime, At(2024, 1, 15, 3, 0));
}

TEST(Panel, NumbersFollowThePanelSettings) {
    TFormatSettings german;
    german.DecimalSeparator = ",";
    german.ThousandSeparator = ".";
    const TPanelValues v = ComputePanelValuesForUtc(At(2024, 1, 15), 0, german);
    EXPECT_EQ(v.valJulian, "2.460.324,50000");
    EXPECT_TRUE(std::regex_match(v.valMoonSubtend, std::regex("0,5\\d{3}\u00B0"))) << v.valMoonSubtend;
    EXPECT_TRUE(std::regex_match(v.valSunDistance,
                                 std::regex(R"(147\.\d{3}\.\d{3} km = 0,98\d astronomical units)")))
        << v.valSunDistance;
}

TEST(Panel, BlueMoonLunation1245) {
    const TPanelValues during = ComputePanelValuesForUtc(At(2023, 8, 20, 12, 0), 0, English());
    EXPECT_EQ(during.Lunation, 1245);
    EXPECT_TRUE(during.BlueMoon);
    EXPECT_EQ(during.FullMoonNameIndex, 12);
    EXPECT_EQ(during.FullMoonHint, "Blue Moon");
    EXPECT_EQ(during.valFullMoon, "01:36 UTC 31 August 2023");

    for (TDateTime t : {At(2023, 8, 10), At(2023, 9, 20)}) {
        const TPanelValues around = ComputePanelValuesForUtc(t, 0, English());
        EXPECT_FALSE(around.BlueMoon) << around.Lunation;
    }
    // Lunation 1246's full moon of 29 September: the Harvest Moon.
    const TPanelValues after = ComputePanelValuesForUtc(At(2023, 9, 20), 0, English());
    EXPECT_EQ(after.Lunation, 1246);
    EXPECT_EQ(after.FullMoonHint, "Harvest Moon");
}

TEST(Panel, JustAfterAndJustBeforeANewMoon) {
    const TDateTime newMoon = FollowingPhase(At(2024, 1, 15), mpNew);  // 2024-02-09 23:00
    const TPanelValues after = ComputePanelValuesForUtc(newMoon + 5 * Minute, 0, English());
    EXPECT_NEAR(after.LastNewMoon, newMoon, 1e-6);
    EXPECT_EQ(after.valNewMoon, "23:00 UTC 9 February 2024");
    EXPECT_EQ(after.Lunation, 1251);
    for (TDateTime x : {after.FirstQuarter, after.FullMoon, after.LastQuarter})
        EXPECT_GT(x, after.UniversalTime);

    const TPanelValues before = ComputePanelValuesForUtc(newMoon - 60 * Minute, 0, English());
    EXPECT_EQ(before.Lunation, 1250);
    EXPECT_EQ(before.valNextNewMoon, "23:00 UTC 9 February 2024");
    for (TDateTime x : {before.LastNewMoon, before.FirstQuarter, before.FullMoon, before.LastQuarter})
        EXPECT_LT(x, before.UniversalTime);
    EXPECT_NEAR(before.NextNewMoon - before.UniversalTime, 60 * Minute, 1e-6);
}

TEST(PanelRows, WindowOrderAndCaptions) {
    const char* captions[] = {"Julian date:",   "Universal time:", "Local time:",
                              "Age of the moon:", "Moon phase:",   "Moon's distance:",
                              "Moon subtends:", "Sun's distance:", "Sun subtends:",
                              "Last new moon:", "First quarter:",  "Full moon:",
                              "Last quarter:",  "Next new moon:",  "Last lunation:",
                              "Next lunation:"};
    ASSERT_EQ(std::size(PanelRows), std::size(captions));
    for (std::size_t i = 0; i < std::size(captions); ++i) EXPECT_EQ(PanelRows[i].Caption, captions[i]);
    TPanelValues v;
    v.valNewMoon = "x";
    EXPECT_EQ(v.*PanelRows[9].Text, "x");
    EXPECT_EQ(PanelRows[9].ValueLabel, "valNewMoon");
}

}  // namespace
}  // namespace kelvaron
