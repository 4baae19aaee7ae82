// The Moon's tilt for an observer away from the equator and the meridian,
// against figures worked out independently of this code.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "astro/sun_moon.h"

namespace kelvaron {
namespace {

// Expected values come from a separate script, tools/tilt_reference.py
// (Python, standard library only), that follows J. Meeus, Astronomical
// Algorithms, 2nd ed.:
//  - chi, the position angle of the bright limb, eq. 48.5;
//  - q, the parallactic angle, eq. 14.1, with the hour angle
//    H = theta0 - L - alpha, L positive west; theta0 is the mean sidereal
//    time of eq. 12.4 plus the nutation in right ascension;
//  - the tilt is chi - q, reduced to [0, 360).
// The instant serves as both dynamical and universal time, as it does here.
//
// Rows at 1992-04-12 00:00 use the published positions of Meeus's examples
// 47.a (Moon: alpha 134.688470, delta +13.768368; nutation in longitude
// +0.004610 and obliquity 23.440636) and 48.a (Sun: alpha 20.6579,
// delta +8.6964). Those positions are as exact as the code's, so the figures
// are good to about 0.001 deg, and the rows allow 0.01.
//
// The other rows use the script's own positions: the Sun by the
// low-accuracy method of chapter 25 (equation of the centre, aberration and
// nutation; about 0.01 deg), the Moon by the periodic terms of chapter 47
// (it reproduces example 47.a's longitude and latitude to 1e-6 deg), with
// the low-accuracy nutation and obliquity of chapter 22 (0.5"). At the
// elongations chosen, 96 to 131 deg, an error e in the Sun's place turns chi
// by at most e / sin(elongation), so the Sun's 0.01 deg gives at most
// 0.015 deg; q is barely affected. These rows allow 0.05 deg.
struct TiltCase {
    const char* What;
    TDateTime Instant;
    double Latitude;       // north positive
    double WestLongitude;  // west positive, so east longitudes are negative
    double Chi;            // bright limb, eq. 48.5
    double Tilt;           // chi - q, in [0, 360)
    double Tolerance;
};

void PrintTo(const TiltCase& c, std::ostream* os) { *os << c.What; }

// 52.52 N 13.40 E, 33.87 S 151.21 E and 64.15 N 21.94 W.
constexpr TiltCase TiltCases[] = {
    // Waxing Moon, 111 deg from the Sun, published positions.
    {"1992-04-12 00:00 at 52.52 N 13.40 E", 33706.0, 52.52, -13.40, -74.956, 246.253, 0.01},
    {"1992-04-12 00:00 at 33.87 S 151.21 E", 33706.0, -33.87, -151.21, -74.956, 52.564, 0.01},
    {"1992-04-12 00:00 at 64.15 N 21.94 W", 33706.0, 64.15, 21.94, -74.956, 264.351, 0.01},
    // Waxing Moon, 97 deg from the Sun.
    {"2024-03-17 18:00 at 52.52 N 13.40 E", 45368.75, 52.52, -13.40, -87.393, 266.365, 0.05},
    {"2024-03-17 18:00 at 33.87 S 151.21 E", 45368.75, -33.87, -151.21, -87.393, 163.487, 0.05},
    {"2024-03-17 18:00 at 64.15 N 21.94 W", 45368.75, 64.15, 21.94, -87.393, 292.817, 0.05},
    // Waning Moon, 98 deg from the Sun.
    {"2025-06-18 04:00 at 52.52 N 13.40 E", 45826.0 + 4.0 / 24.0, 52.52, -13.40, 66.979, 74.123, 0.05},
    {"2025-06-18 04:00 at 33.87 S 151.21 E", 45826.0 + 4.0 / 24.0, -33.87, -151.21, 66.979, 294.681, 0.05},
    {"2025-06-18 04:00 at 64.15 N 21.94 W", 45826.0 + 4.0 / 24.0, 64.15, 21.94, 66.979, 85.562, 0.05},
    // Waning gibbous Moon, 131 deg from the Sun.
    {"2017-05-15 09:00 at 52.52 N 13.40 E", 42870.375, 52.52, -13.40, 81.214, 41.398, 0.05},
    {"2017-05-15 09:00 at 33.87 S 151.21 E", 42870.375, -33.87, -151.21, 81.214, 216.253, 0.05},
    {"2017-05-15 09:00 at 64.15 N 21.94 W", 42870.375, 64.15, 21.94, 81.214, 58.446, 0.05},
};

// The difference of two angles, brought into [-180, 180].
double AngleBetween(double a, double b) { return std::remainder(a - b, 360.0); }

class MoonTiltOffTheEquatorAndMeridian : public ::testing::TestWithParam<TiltCase> {};

TEST_P(MoonTiltOffTheEquatorAndMeridian, MatchesMeeusWorkedIndependently) {
    const TiltCase& c = GetParam();
    EXPECT_NEAR(AngleBetween(BrightLimbAngle(c.Instant), c.Chi), 0.0, c.Tolerance);
    const double tilt = MoonTiltAtLocation(c.Instant, c.Latitude, c.WestLongitude);
    EXPECT_NEAR(AngleBetween(tilt, c.Tilt), 0.0, c.Tolerance) << "tilt " << tilt;
    EXPECT_GE(tilt, 0.0);
    EXPECT_LT(tilt, 360.0);
}

INSTANTIATE_TEST_SUITE_P(Places, MoonTiltOffTheEquatorAndMeridian, ::testing::ValuesIn(TiltCases));

}  // namespace
}  // namespace kelvaron
