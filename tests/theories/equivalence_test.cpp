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

// ---------------------------------------------------------------------------
// The series of the Moon and the Sun as the theories write them: each
// row's argument summed and its sine or cosine taken with SinDeg/CosDeg (the
// Moon) or std::cos of the radians (the Sun), through the theory objects'
// accessors. The entry points take the sines and cosines of the Moon's rows
// from the multiples of their arguments and those of the Sun's terms from
// the angle addition of phase and frequency x tau, with the cosine and sine
// of CosSinRad: the same quantities, differing by rounding.

// The Moon, term by term.
TVector3 TermByTermMoon(TDateTime t) {
    TMoonELP_Meeus moon;
    moon.SetCalcDate(t);
    const double D = ElpArgument(t, faElongation, 4);
    const double lPrime = ElpArgument(t, faSunAnomaly, 4);
    const double l = ElpArgument(t, faMoonAnomaly, 4);
    const double F = ElpArgument(t, faArgLatitude, 4);
    const auto mainSeries = [&](std::int32_t series) {
        double sum = 0.0;
        for (std::int32_t k = 0;; ++k) {
            TElpMainTerm r{};
            moon.MainProblemTerm(r, series, k);
            if (r.amplitude == 0.0) break;
            const double argument = r.iD * D + r.iLPrime * lPrime + r.iL * l + r.iF * F;
            sum += r.amplitude * (series == 3 ? CosDeg(argument) : SinDeg(argument));
        }
        return sum;
    };
    const double T = CenturiesSinceJ2000(t);
    const double Dl = ElpArgument(t, faElongation, 1);
    const double lPrimel = ElpArgument(t, faSunAnomaly, 1);
    const double ll = ElpArgument(t, faMoonAnomaly, 1);
    const double Fl = ElpArgument(t, faArgLatitude, 1);
    const double LPrimel = ElpArgument(t, faMoonLongitude, 1);
    const double zeta = LPrimel + 1.3969712777777776 * T;
    const auto figureSeries = [&](std::int32_t series) {
        double sum = 0.0;
        for (std::int32_t k = 0;; ++k) {
            TElpFigureTerm r{};
            moon.EarthFigureTerm(r, series, k);
            if (r.amplitude == 0.0) break;
            sum += r.amplitude * SinDeg(r.iZeta * zeta + r.iD * Dl + r.iLPrime * lPrimel +
                                        r.iL * ll + r.iF * Fl + r.phase);
        }
        return sum;
    };
    double p[7];
    for (std::int32_t i = 0; i < 7; ++i) p[i] = moon.PlanetMeanLongitude(i);
    const double earth = LPrimel - Dl - 180.0;
    const double table1[11] = {p[0], p[1], earth, p[2], p[3], p[4], p[5], p[6], Dl, ll, Fl};
    const double table2[11] = {p[0], p[1], earth, p[2], p[3], p[4], p[5], Dl, lPrimel, ll, Fl};
    const auto planetarySeries = [&](std::int32_t series) {
        const double* x = series < 16 ? table1 : table2;
        double sum = 0.0;
        for (std::int32_t k = 0;; ++k) {
            TElpPlanetaryTerm r{};
            moon.PlanetaryTerm(r, series, k);
            if (r.amplitude == 0.0) break;
            double argument = 0.0;
            for (int j = 0; j < 11; ++j) argument += r.i[j] * x[j];
            sum += r.amplitude * SinDeg(argument + r.phase);
        }
        return sum;
    };
    const auto group = [&](std::int32_t c) {
        return figureSeries(7 + c) * T + figureSeries(4 + c) + planetarySeries(13 + c) * T +
               planetarySeries(10 + c) + planetarySeries(16 + c) + planetarySeries(19 + c) * T;
    };
    TVector3 v;
    v.x = ReduceBelow360(mainSeries(1) / 3600.0 + ElpArgument(t, faMoonLongitude, 4) +
                         group(0) / 3600.0);
    v.y = mainSeries(2) / 3600.0 + group(1) / 3600.0;
    v.z = mainSeries(3) + group(2);
    return v;
}

// The Sun, term by term.
TVector3 TermByTermSun(TDateTime t) {
    TVSOPEarth earth;
    earth.SetCalcDate(t);
    const double tau = earth.MillenniaSinceJ2000();
    const auto coordinate = [&](TVSOP::TTermAccessor accessor) {
        double s = 0.0;
        for (std::int32_t alpha = 5; alpha >= 0; --alpha) {
            double S = 0.0;
            for (std::int32_t k = 0;; ++k) {
                TVSOPTerm r{};
                (earth.*accessor)(r, k, alpha);
                if (r.amplitude == 0.0) break;
                S += r.amplitude * std::cos(r.phase + r.frequency * tau);
            }
            s = s * tau + S;
        }
        return s * 1e-8;
    };
    TVector3 v;
    v.z = coordinate(&TVSOP::RTerm);
    v.x = RadiansToDeg(coordinate(&TVSOP::LTerm));
    v.y = RadiansToDeg(coordinate(&TVSOP::BTerm));
    v = FK5Correction(t, v);
    v.x = ReduceBelow360(v.x);
    return v;
}

// -180..180
double TurnDifference(double a, double b) {
    double d = a - b;
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
}

TEST(EntryPoints, MoonAgreesWithTheSeriesTermByTerm) {
    // Measured: 1.1e-13 degrees (two units in the last place of a longitude
    // above 256) and 6e-11 km (one unit in the last place of the distance).
    // A wrong multiple or row moves a result by 0.3" (1e-4 degrees) or more.
    double worstAngle = 0.0, worstDistance = 0.0;
    for (TDateTime t : Instants()) {
        const TVector3 quick = MoonCoordinates(t);
        const TVector3 plain = TermByTermMoon(t);
        const double dx = std::fabs(TurnDifference(quick.x, plain.x));
        const double dy = std::fabs(quick.y - plain.y);
        const double dz = std::fabs(quick.z - plain.z);
        worstAngle = std::fmax(worstAngle, std::fmax(dx, dy));
        worstDistance = std::fmax(worstDistance, dz);
        ASSERT_LE(dx, 1e-12) << t;
        ASSERT_LE(dy, 1e-12) << t;
        ASSERT_LE(dz, 1e-8) << t;
    }
    EXPECT_GT(worstAngle, 0.0) << "the reference is not independent of the code";
    std::printf("Moon: largest difference %.3g degrees, %.3g km\n", worstAngle, worstDistance);
}

TEST(EntryPoints, SunAgreesWithTheSeriesTermByTerm) {
    // The longitude before its reduction grows by 360 degrees a year, some
    // 3.6e5 degrees per millennium from J2000: a unit in its last place, up
    // to 6e-11 |tau| degrees, is what any change of rounding in the sum may
    // move it by, and the reduction into [0, 360) keeps that. Besides, the
    // cosine of a summed argument phase + frequency x tau carries the
    // rounding of that sum, up to half a unit in the last place of
    // frequency x tau, times the term's amplitude; the angle addition does
    // not. Measured over the instants, the bounds below are reached to 0.75,
    // 0.71 and 0.54. A wrong term moves a result by 25e-8 radians (1.4e-5
    // degrees) or 25e-8 AU or more.
    double worst[3] = {};
    for (TDateTime t : Instants()) {
        const double tau = std::fabs(CenturiesSinceJ2000(t) / 10.0);
        const TVector3 quick = SunCoordinates(t);
        const TVector3 plain = TermByTermSun(t);
        const double dx = std::fabs(TurnDifference(quick.x, plain.x)) / (2e-13 + 2.4e-10 * tau);
        const double dy = std::fabs(quick.y - plain.y) / (1e-15 * (1.0 + tau * tau));
        const double dz = std::fabs(quick.z - plain.z) / (3e-16 + 2e-14 * tau);
        worst[0] = std::fmax(worst[0], dx);
        worst[1] = std::fmax(worst[1], dy);
        worst[2] = std::fmax(worst[2], dz);
        ASSERT_LE(dx, 1.0) << t;
        ASSERT_LE(dy, 1.0) << t;
        ASSERT_LE(dz, 1.0) << t;
    }
    std::printf("Sun: largest difference over its measured bound: %.3g, %.3g, %.3g\n", worst[0],
                worst[1], worst[2]);
}

}  // namespace
}  // namespace kelvaron
