// Sun and Moon: apparent positions against Meeus's worked examples, the
// derived quantities at the phases, and the edge cases of the formulas.
#include "astro/sun_moon.h"

#include <gtest/gtest.h>

#include <cmath>

#include "astro/phases.h"
#include "theories/moon_aux.h"

namespace kelvaron {
namespace {

// 1992-10-13 00:00 (Meeus, Astronomical Algorithms, example 25.b) and
// 1992-04-12 00:00 (examples 47.a and 48.a) as TDateTime.
constexpr TDateTime Example25b = 33890.0;
constexpr TDateTime Example47a = 33706.0;

double Hms(double h, double m, double s) { return (h + m / 60.0 + s / 3600.0) * 15.0; }
double Dms(double d, double m, double s) {
    const double v = std::fabs(d) + m / 60.0 + s / 3600.0;
    return d < 0 ? -v : v;
}

TEST(SunPosition, ReproducesMeeusExample25b) {
    const TBodyPosition sun = SunPosition(Example25b);
    // Apparent longitude 199 deg 54' 21.818", R 0.99760775 AU,
    // alpha 13h 13m 30.749s, delta -7 deg 47' 01.74".
    EXPECT_NEAR(sun.Longitude, Dms(199, 54, 21.818), 2e-5);
    EXPECT_NEAR(sun.Distance / AstronomicalUnitKm, 0.99760775, 1e-8);
    EXPECT_NEAR(sun.RightAscension, Hms(13, 13, 30.749), 1e-4);
    EXPECT_NEAR(sun.Declination, Dms(-7, 47, 1.74), 1e-4);
    EXPECT_NEAR(sun.Latitude, 0.72 / 3600.0, 5e-5);
    EXPECT_DOUBLE_EQ(SunDistanceAU(Example25b), sun.Distance / AstronomicalUnitKm);
}

TEST(MoonPosition, ReproducesMeeusExample47a) {
    const TBodyPosition moon = MoonPosition(Example47a);
    // Apparent lambda 133.167265, beta -3.229126, Delta 368409.7 km,
    // alpha 134.688470, delta 13.768368. Our lunar series (ELP-2000/82 with
    // Meeus's truncation) sits within 0.2" of the book's longitude.
    EXPECT_NEAR(moon.Longitude, 133.167265, 1e-4);
    EXPECT_NEAR(moon.Latitude, -3.229126, 1e-5);
    EXPECT_NEAR(moon.Distance, 368409.7, 0.1);
    EXPECT_NEAR(moon.RightAscension, 134.688470, 1e-4);
    EXPECT_NEAR(moon.Declination, 13.768368, 1e-4);
    EXPECT_DOUBLE_EQ(MoonDistanceKm(Example47a), moon.Distance);
}

TEST(MoonIllumination, ReproducesMeeusExample48a) {
    // i = 69.0756 deg, k = 0.6786; the Moon waxes, so the angle is positive.
    // Bright limb chi = 285.0 deg, which ArcTan2Deg gives as -75.0.
    EXPECT_NEAR(MoonPhaseAngle(Example47a), 69.0756, 2e-3);
    EXPECT_NEAR(IlluminatedFraction(Example47a), 0.6786, 1e-4);
    EXPECT_NEAR(BrightLimbAngle(Example47a), 285.0 - 360.0, 0.1);
}

TEST(MoonIllumination, SingleInstantFunctionsEqualThePositionForms) {
    for (TDateTime t : {Example47a, Example25b, 45306.0, 45321.25}) {
        const TBodyPosition sun = SunPosition(t);
        const TBodyPosition moon = MoonPosition(t);
        EXPECT_EQ(MoonAgeDays(t), MoonAgeFromPositions(sun, moon));
        EXPECT_EQ(MoonPhaseAngle(t), MoonPhaseAngleFromPositions(sun, moon));
        EXPECT_EQ(BrightLimbAngle(t), BrightLimbAngleFromPositions(sun, moon));
        EXPECT_EQ(SunDiameterArcsec(t), SunDiameterFromDistanceKm(sun.Distance));
        EXPECT_EQ(MoonDiameterArcsec(t), MoonDiameterFromDistanceKm(moon.Distance));
    }
}

// At each principal phase of a few lunations the age, phase angle and
// illuminated fraction take their textbook values.
struct PhaseExpectation {
    TMoonPhase Phase;
    double AgeFraction;  // of the synodic month
    double Illuminated;
    double IllumTolerance;
};

TEST(MoonAgeDays, MatchesThePrincipalPhases) {
    const PhaseExpectation cases[] = {
        {mpFirstQuarter, 0.25, 0.5, 0.05},
        {mpFull, 0.5, 1.0, 0.01},
        {mpLastQuarter, 0.75, 0.5, 0.05},
    };
    TDateTime t = 45300.0;  // 2024-01-09
    for (int lunation = 0; lunation < 6; ++lunation, t += SynodicMonth) {
        for (const auto& c : cases) {
            const TDateTime at = FollowingPhase(t, c.Phase);
            SCOPED_TRACE(testing::Message() << "phase " << int(c.Phase) << " at " << at);
            EXPECT_NEAR(MoonAgeDays(at), c.AgeFraction * SynodicMonth, 0.02);
            EXPECT_NEAR(IlluminatedFraction(at), c.Illuminated, c.IllumTolerance);
        }
        const TDateTime full = FollowingPhase(t, mpFull);
        EXPECT_LT(std::fabs(MoonPhaseAngle(full)), 8.0);  // the Moon's latitude keeps it off 0
        EXPECT_GT(MoonPhaseAngle(FollowingPhase(t, mpFirstQuarter)), 0.0);
        EXPECT_LT(MoonPhaseAngle(FollowingPhase(t, mpLastQuarter)), 0.0);
    }
}

TEST(MoonAgeDays, NearZeroOrAFullMonthAtNewMoon) {
    TDateTime t = 45300.0;
    for (int lunation = 0; lunation < 6; ++lunation, t += SynodicMonth) {
        const TDateTime nm = FollowingPhase(t, mpNew);
        const double age = MoonAgeDays(nm);
        EXPECT_TRUE(age < 0.02 || age > SynodicMonth - 0.02) << age;
        EXPECT_GT(std::fabs(MoonPhaseAngle(nm)), 170.0);
        EXPECT_LT(IlluminatedFraction(nm), 0.01);
    }
}

TEST(MoonAgeDays, StaysInsideTheMonthOverThreeYears) {
    // Every three hours, 2023 to 2025.
    for (TDateTime t = 44927.0; t < 46023.0; t += 0.125) {
        const double age = MoonAgeDays(t);
        ASSERT_GE(age, 0.0) << t;
        ASSERT_LT(age, SynodicMonth) << t;
    }
}

TEST(MoonAgeDays, ElongationAHairBelowZeroIsAgeZero) {
    // 100 - 1e-14 is the double just below 100; Normalize360 of the
    // difference gives 360.0, which must not become a full month.
    TBodyPosition sun, moon;
    sun.Longitude = 100.0;
    moon.Longitude = 100.0 - 1e-14;
    ASSERT_LT(moon.Longitude, sun.Longitude);
    EXPECT_EQ(MoonAgeFromPositions(sun, moon), 0.0);
    moon.Longitude = 280.0;  // half a turn ahead: full moon
    EXPECT_DOUBLE_EQ(MoonAgeFromPositions(sun, moon), SynodicMonth / 2.0);
}

TEST(MoonPhaseAngle, SignFollowsTheElongation) {
    TBodyPosition sun, moon;
    sun.Distance = AstronomicalUnitKm;
    moon.Distance = 384400.0;
    sun.Longitude = 10.0;
    struct Case { double MoonLongitude; double Sign; };
    const Case cases[] = {
        {100.0, 1.0},   // 90 ahead: waxing
        {190.0, 1.0},   // exactly 180 keeps the positive sign
        {190.5, -1.0},  // past 180: waning
        {300.0, -1.0},
    };
    for (const auto& c : cases) {
        moon.Longitude = c.MoonLongitude;
        const double i = MoonPhaseAngleFromPositions(sun, moon);
        EXPECT_EQ(std::signbit(i), c.Sign < 0) << c.MoonLongitude << " gives " << i;
        EXPECT_GE(i, -180.0);
        EXPECT_LE(i, 180.0);
    }
    moon.Longitude = 10.0;  // conjunction: about 180, unlit
    EXPECT_NEAR(MoonPhaseAngleFromPositions(sun, moon), 180.0, 1e-9);
    EXPECT_NEAR(IlluminatedFractionFromPhaseAngle(180.0), 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(IlluminatedFractionFromPhaseAngle(0.0), 1.0);
    EXPECT_DOUBLE_EQ(IlluminatedFractionFromPhaseAngle(90.0), 0.5);
}

TEST(Diameters, AtReferenceDistances) {
    // 2 x 959.63" at 1 AU; 2 x 358473400 / 384400 = 1865.106" = 0.5181 deg.
    EXPECT_NEAR(SunDiameterFromDistanceKm(AstronomicalUnitKm), 1919.26, 1e-9);
    EXPECT_NEAR(MoonDiameterFromDistanceKm(384400.0), 1865.1061, 1e-4);
    EXPECT_NEAR(MoonDiameterFromDistanceKm(384400.0) / 3600.0, 0.5181, 5e-5);
    // Perihelion 2024: about 0.98333 AU, 32.5'.
    EXPECT_NEAR(SunDiameterArcsec(45295.0) / 60.0, 32.53, 0.02);
}

// Meeus 14.1 with the observer on the equator and the body on the meridian:
// the zenith lies south of a northern body (q = 180) and north of a southern
// one (q = 0).
TEST(ParallacticAngle, OnTheMeridianAtTheEquator) {
    struct Case { double Declination; double Expected; };
    for (const Case& c : {Case{10.0, 180.0}, Case{25.0, 180.0}, Case{-10.0, 0.0}, Case{-25.0, 0.0}})
        EXPECT_NEAR(ParallacticAngle(0.0, 0.0, c.Declination), c.Expected, 1e-12) << c.Declination;
    // East of the meridian the angle is negative, west positive (northern observer).
    EXPECT_LT(ParallacticAngle(-30.0, 50.0, 10.0), 0.0);
    EXPECT_GT(ParallacticAngle(30.0, 50.0, 10.0), 0.0);
}

TEST(MoonTiltAtLocation, OnTheMeridianAtTheEquatorTurnsByChiOrChiMinus180) {
    // 2024-01-20 (Moon north of the equator) and 2024-01-07 (south). The
    // longitude (positive west) that puts the Moon on the observer's meridian
    // is theta0 - alpha.
    bool sawNorth = false, sawSouth = false;
    for (TDateTime t : {45311.0, 45298.0}) {
        const TBodyPosition moon = MoonPosition(t);
        (moon.Declination > 0 ? sawNorth : sawSouth) = true;
        const double westLongitude = ApparentSiderealTime(t) - moon.RightAscension;
        const double chi = BrightLimbAngle(t);
        const double expected = moon.Declination > 0 ? Normalize360(chi - 180.0) : Normalize360(chi);
        SCOPED_TRACE(testing::Message() << "declination " << moon.Declination);
        const double tilt = MoonTiltAtLocation(t, 0.0, westLongitude);
        EXPECT_NEAR(std::remainder(tilt - expected, 360.0), 0.0, 1e-6);
        EXPECT_GE(tilt, 0.0);
        EXPECT_LT(tilt, 360.0);
    }
    EXPECT_TRUE(sawNorth && sawSouth);
}

}  // namespace
}  // namespace kelvaron
