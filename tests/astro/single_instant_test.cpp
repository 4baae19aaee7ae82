// The functions of one instant compute only what they read, with one
// nutation for both bodies; over many instants, each must still give the
// very value of its formula applied to SunPosition(t) and MoonPosition(t).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "astro/sun_moon.h"
#include "theories/moon_aux.h"

namespace kelvaron {
namespace {

// Compares the raw bytes rather than using ==, so two NaNs with the same bits count as equal while
// 0.0 and -0.0 do not.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Equal only when all five fields match bit for bit.
bool SamePosition(const TBodyPosition& a, const TBodyPosition& b) {
    return SameBits(a.Longitude, b.Longitude) && SameBits(a.Latitude, b.Latitude) &&
           SameBits(a.Distance, b.Distance) && SameBits(a.RightAscension, b.RightAscension) &&
           SameBits(a.Declination, b.Declination);
}

// A few hours apart through 2024, then anywhere from AD 1000 to 3000.
std::vector<TDateTime> Instants() {
    std::vector<TDateTime> t;
    // 300 steps of 1.2345 days: the last instant lies 299 × 1.2345 = 369.1155 days after the
    // first.
    for (int i = 0; i < 300; ++i) t.push_back(45292.0 + i * 1.2345);
    // The fixed seed draws the same 700 instants on every run, so a failure can be reproduced.
    std::mt19937_64 random(1245);
    std::uniform_real_distribution<double> date(-328000.0, 402000.0);
    for (int i = 0; i < 700; ++i) t.push_back(date(random));
    return t;
}

TEST(SingleInstantFunctions, GiveThePositionsValuesToTheLastBit) {
    struct Place {
        double Latitude, WestLongitude;
    };
    const Place places[] = {{52.5, -13.4}, {-33.9, -151.2}, {64.1, 21.9}, {0.0, 0.0}};
    for (TDateTime t : Instants()) {
        const TBodyPosition sun = SunPosition(t);
        const TBodyPosition moon = MoonPosition(t);
        TBodyPosition sunBoth, moonBoth;
        // The combined call must give the same bits as the two separate calls above.
        SunAndMoonPositions(t, sunBoth, moonBoth);
        ASSERT_TRUE(SamePosition(sunBoth, sun)) << t;
        ASSERT_TRUE(SamePosition(moonBoth, moon)) << t;

        // Each one-instant function is checked against its formula applied to the two positions
        // computed above.
        ASSERT_TRUE(SameBits(MoonAgeDays(t), MoonAgeFromPositions(sun, moon))) << t;
        const double phaseAngle = MoonPhaseAngleFromPositions(sun, moon);
        ASSERT_TRUE(SameBits(MoonPhaseAngle(t), phaseAngle)) << t;
        ASSERT_TRUE(SameBits(IlluminatedFraction(t), IlluminatedFractionFromPhaseAngle(phaseAngle)))
            << t;
        const double chi = BrightLimbAngleFromPositions(sun, moon);
        ASSERT_TRUE(SameBits(BrightLimbAngle(t), chi)) << t;
        ASSERT_TRUE(SameBits(SunDistanceAU(t), sun.Distance / AstronomicalUnitKm)) << t;
        ASSERT_TRUE(SameBits(MoonDistanceKm(t), moon.Distance)) << t;
        ASSERT_TRUE(SameBits(SunDiameterArcsec(t), SunDiameterFromDistanceKm(sun.Distance))) << t;
        ASSERT_TRUE(SameBits(MoonDiameterArcsec(t), MoonDiameterFromDistanceKm(moon.Distance)))
            << t;
        for (const Place& p : places) {
            // Hour angle of the Moon: sidereal time less its right ascension less the west
            // longitude, taken through Normalize360.
            const double h =
                Normalize360(ApparentSiderealTime(t) - moon.RightAscension - p.WestLongitude);
            const double q = ParallacticAngle(h, p.Latitude, moon.Declination);
            // The tilt at a place is the bright-limb angle less the parallactic angle, reduced by
            // ReduceBelow360.
            ASSERT_TRUE(SameBits(MoonTiltAtLocation(t, p.Latitude, p.WestLongitude),
                                 ReduceBelow360(chi - q)))
                << t << " at " << p.Latitude << ", " << p.WestLongitude;
        }
    }
}

}  // namespace
}  // namespace kelvaron
