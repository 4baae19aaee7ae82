// The quick ways of the theories against the plain definitions they replace:
// the reduction into one turn, the nutation summed in one pass from products
// of its arguments' multiples, the obliquity, sidereal time and equatorial
// conversion from a nutation already computed, and the entry points
// MoonCoordinates and SunCoordinates, which read their tables directly
// instead of through a theory object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "base/rounding.h"
#include "theories/moon_aux.h"
#include "theories/moon_elp.h"
#include "theories/vsop.h"

namespace kelvaron {
namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The reduction as defined: k = a / 360 rounded half to even, r = a - 360k,
// then 360 added while r < 0 (with the remainder taken for angles so far out
// that 360k is far from them).
double DefinedNormalize360(double a) {
    if (!std::isfinite(a)) return std::numeric_limits<double>::quiet_NaN();
    const double k = RoundHalfEven(a / 360.0);
    double r = a - 360.0 * k;
    if (r < -360.0) r = std::fmod(r, 360.0);
    while (r < 0.0) r += 360.0;
    return r;
}

// Random angles of every size and sign, and the angles where a product with
// 1/360 and the quotient can round to different integers: a few units in the
// last place around every odd multiple of 180, and around the multiples of
// 360, where the result is 0 or a hair below 360.
std::vector<double> ReductionCases() {
    std::vector<double> cases;
    std::mt19937_64 random(20240115);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-60, 70);
    for (int i = 0; i < 200000; ++i) {
        const double a = std::ldexp(mantissa(random), exponent(random));
        cases.push_back(i % 2 == 0 ? a : -a);
    }
    const double turns[] = {0.0, 1.0, 2.0, 3.0, 7.0, 1e3, 12345.0, 1e6, 3e9, 1e12, 1.7e13};
    for (double m : turns) {
        for (double sign : {1.0, -1.0}) {
            for (double base : {360.0 * m + 180.0, 360.0 * m}) {
                double up = sign * base;
                double down = up;
                for (int step = 0; step < 8; ++step) {
                    cases.push_back(up);
                    cases.push_back(down);
                    up = std::nextafter(up, std::numeric_limits<double>::infinity());
                    down = std::nextafter(down, -std::numeric_limits<double>::infinity());
                }
            }
        }
    }
    // Where the quick way hands over to the slow one, and beyond.
    for (double a : {0x1p44 * 360.0, 0x1p44 * 360.0 - 1.0, 6.5e15, 1e16, 1e300, -1e300, -1e-14,
                     -0.0, 0.0, std::numeric_limits<double>::denorm_min(),
                     -std::numeric_limits<double>::denorm_min()})
        cases.push_back(a);
    return cases;
}

TEST(Normalize360, GivesTheDefinedValueToTheLastBit) {
    for (double a : ReductionCases()) {
        const double expected = DefinedNormalize360(a);
        const double actual = Normalize360(a);
        ASSERT_TRUE(SameBits(actual, expected))
            << std::hexfloat << a << " gives " << actual << ", defined " << expected;
    }
    EXPECT_TRUE(std::isnan(Normalize360(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(Normalize360(-std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(Normalize360(std::numeric_limits<double>::quiet_NaN())));
}

// Instants from about 600 BC to AD 4400, a few hours apart at first.
std::vector<TDateTime> Instants() {
    std::vector<TDateTime> t;
    for (int i = 0; i < 400; ++i) t.push_back(45000.0 + i * 0.123);
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> date(-913000.0, 913000.0);
    for (int i = 0; i < 2000; ++i) t.push_back(date(random));
    for (TDateTime x : {36526.5, 33706.0, 33890.0, 0.0, -0.5}) t.push_back(x);
    return t;
}

// The IAU 1980 series as published: each row's argument summed in degrees,
// its sine and cosine taken with SinDeg and CosDeg.
TNutation TermByTermNutation(TDateTime t) {
    const double T = CenturiesSinceJ2000(t);
    const double l = NutationArgument(t, faMoonAnomaly, 4);
    const double lPrime = NutationArgument(t, faSunAnomaly, 4);
    const double F = NutationArgument(t, faArgLatitude, 4);
    const double D = NutationArgument(t, faElongation, 4);
    const double Omega = NutationArgument(t, faNode, 4);
    double psi = 0.0;
    double eps = 0.0;
    for (std::int32_t k = 0; k < 106; ++k) {
        const TNutationTerm r = NutationTerm(k);
        const double argument = r.l * l + r.lPrime * lPrime + r.F * F + r.D * D + r.Omega * Omega;
        psi += (r.dPsi + 0.1 * r.dPsiRate * T) * SinDeg(argument);
        eps += (r.dEps + 0.1 * r.dEpsRate * T) * CosDeg(argument);
    }
    return TNutation{psi * 0.0001 / 3600.0, eps * 0.0001 / 3600.0};
}

TEST(NutationAngles, OnePassGivesBothSingleAngles) {
    for (TDateTime t : Instants()) {
        const TNutation n = NutationAngles(t);
        ASSERT_TRUE(SameBits(n.Longitude, NutationLongitude(t))) << t;
        ASSERT_TRUE(SameBits(n.Obliquity, NutationObliquity(t))) << t;
    }
}

TEST(NutationAngles, AgreeWithTheSeriesTermByTerm) {
    // The products of the multiples and the sines of the summed arguments
    // differ by rounding only: far below 1e-15 degrees (3.6e-12").
    double worst = 0.0;
    for (TDateTime t : Instants()) {
        const TNutation quick = NutationAngles(t);
        const TNutation plain = TermByTermNutation(t);
        worst = std::fmax(worst, std::fabs(quick.Longitude - plain.Longitude));
        worst = std::fmax(worst, std::fabs(quick.Obliquity - plain.Obliquity));
        // A wrong sign or multiple would be off by arcseconds.
        ASSERT_NEAR(quick.Longitude, plain.Longitude, 1e-15) << t;
        ASSERT_NEAR(quick.Obliquity, plain.Obliquity, 1e-15) << t;
    }
    EXPECT_GT(worst, 0.0) << "the reference is not independent of the code";
}

TEST(NutationAngles, ObliquitySiderealTimeAndEquatorFromAComputedNutation) {
    for (TDateTime t : Instants()) {
        const TNutation n = NutationAngles(t);
        ASSERT_TRUE(SameBits(TrueObliquity(t, n), TrueObliquity(t))) << t;
        ASSERT_TRUE(SameBits(ApparentSiderealTime(t, n), ApparentSiderealTime(t))) << t;
        const double beta = std::fmod(t, 10.0) - 5.0;
        const double lambda = std::fmod(std::fabs(t) * 7.0, 360.0);
        double ra = 0.0, dec = 0.0, raGiven = 0.0, decGiven = 0.0;
        EclipticToEquatorial(t, beta, lambda, ra, dec);
        EclipticToEquatorialWithObliquity(TrueObliquity(t, n), beta, lambda, raGiven, decGiven);
        ASSERT_TRUE(SameBits(raGiven, ra)) << t;
        ASSERT_TRUE(SameBits(decGiven, dec)) << t;
    }
}

// The entry points give what the generic calculator gives with their theory.
TEST(EntryPoints, EqualTheGenericCalculatorToTheLastBit) {
    for (TDateTime t : Instants()) {
        const TVector3 moon = MoonCoordinates(t);
        const TVector3 moonCalc = CalcCoordinates(&CreateCoordinateCalc<TMoonELP_Meeus>, t);
        ASSERT_TRUE(SameBits(moon.x, moonCalc.x) && SameBits(moon.y, moonCalc.y) &&
                    SameBits(moon.z, moonCalc.z))
            << "Moon at " << t;
        const TVector3 sun = SunCoordinates(t);
        const TVector3 sunCalc = CalcCoordinates(&CreateCoordinateCalc<TVSOPEarth>, t);
        ASSERT_TRUE(SameBits(sun.x, sunCalc.x) && SameBits(sun.y, sunCalc.y) &&
                    SameBits(sun.z, sunCalc.z))
            << "Sun at " << t;
    }
}

}  // namespace
}  // namespace kelvaron
