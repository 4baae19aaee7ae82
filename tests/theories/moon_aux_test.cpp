// Angle arithmetic, time arguments, nutation, obliquity, sidereal time and
// ecliptic-to-equatorial conversion. Expected values come from Meeus,
// Astronomical Algorithms (examples 12.a, 12.b, 13.a, 22.a) or are exact
// consequences of the defining formulas.
#include "theories/moon_aux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace kelvaron {
namespace {

// 1987-04-10 00:00 and 19:21:00, the instants of Meeus's examples 12 and 22.
constexpr TDateTime Meeus1987April10 = 31877.0;
// Checks the shared astronomy helpers one function at a time, against exact consequences of their
// formulas or against Meeus's worked examples. Instants are TDateTime day counts: J2000.0 is day
// 36526.5 (noon) and T counts Julian centuries of 36525 days from it, so most expectations can be
// traced by hand. Angles are in degrees and come back reduced into a turn, apart from the
// documented edge cases where exactly 360 is allowed. No test depends on another; each one checks
// its own ranges, end marks and bad inputs.
constexpr TDateTime Meeus1987April10At1921 = 31877.0 + (19.0 * 60.0 + 21.0) / 1440.0;

static_assert(J2000Date == 36526.0, "J2000Date is a compile-time constant");

// Results land in [0, 360): 1e6 is 2777 turns (999720) plus 280, and -725 is -5 after two turns,
// which gives 355. Odd multiples of 180 all come out as 180, whatever their sign.
TEST(Normalize360, ReducesIntoTheTurnWithTiesToEven) {
    struct Case {
        double in, out;
    };
    const Case cases[] = {
        {0.0, 0.0},      {720.0, 0.0},    {-90.0, 270.0},  {540.0, 180.0},
        {180.0, 180.0},  {-180.0, 180.0}, {359.5, 359.5},  {360.0, 0.0},
        {-360.0, 0.0},   {1e6, 280.0},    {-725.0, 355.0}, {900.0, 180.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Normalize360(c.in), c.out) << "input " << c.in;
}

// So Normalize360 can return exactly 360 for a tiny negative angle, and range checks elsewhere
// keep 360 inclusive.
TEST(Normalize360, JustBelowZeroGivesExactly360) {
    // 360 + r rounds to 360 when r is smaller than half an ulp of 360.
    EXPECT_EQ(Normalize360(-1e-14), 360.0);
}

// ReduceBelow360 folds only that exact 360 back to 0; 359.99999999999994, the largest double below
// 360, must pass through unchanged.
TEST(ReduceBelow360, TakesTheExact360AsZeroAndKeepsEverythingElse) {
    EXPECT_EQ(ReduceBelow360(-1e-14), 0.0);
    const double unchanged[] = {0.0, 359.99999999999994, -90.0, 720.0, 540.0, 123.456};
    for (const double a : unchanged) EXPECT_EQ(ReduceBelow360(a), Normalize360(a)) << a;
}

// Infinities and NaN propagate as NaN; magnitudes up to 1e300 must still return a value within [0,
// 360].
TEST(Normalize360, NonFiniteInputGivesNaNAndHugeInputTerminates) {
    EXPECT_TRUE(std::isnan(Normalize360(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(Normalize360(-std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(Normalize360(std::numeric_limits<double>::quiet_NaN())));
    for (double huge : {1e300, -1e300, -1e20, 3.3e18}) {
        const double r = Normalize360(huge);
        EXPECT_GE(r, 0.0) << huge;
        EXPECT_LE(r, 360.0) << huge;
    }
}

// The range is shifted by 90 degrees from the usual atan2: (-1, -1) gives 225 rather than -135,
// and the undefined (0, 0) gives 0.
TEST(ArcTan2Deg, RangeIsMinus90To270) {
    struct Case {
        double y, x, deg;
    };
    const Case cases[] = {
        {0, 0, 0},     {1, 0, 90},    {-1, 0, -90},  {-1, 1, -45},
        {1, -1, 135},  {0, -1, 180},  {-1, -1, 225}, {1, 1, 45},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ArcTan2Deg(c.y, c.x), c.deg, 1e-12) << "y " << c.y << " x " << c.x;
    }
}

// The ends of the domain map exactly onto PiHalf, so callers can compare with it; an argument
// outside [-1, 1] gives NaN.
TEST(ArcSinRad, OneIsExactlyHalfPi) {
    EXPECT_EQ(ArcSinRad(1.0), PiHalf);
    EXPECT_EQ(ArcSinRad(-1.0), -PiHalf);
    EXPECT_EQ(ArcSinRad(0.0), 0.0);
    EXPECT_NEAR(ArcSinRad(0.5), Pi / 6.0, 1e-15);
    EXPECT_TRUE(std::isnan(ArcSinRad(1.5)));
    EXPECT_NEAR(ArcCosRad(0.5), Pi / 3.0, 1e-15);
    EXPECT_NEAR(ArcCosDeg(-1.0), 180.0, 1e-12);
}

// The angle is reduced into the turn before it is converted to radians, so 400 and 40 give the
// same cosine bit for bit, and 90 plus 1000 turns gives exactly 1.
TEST(DegreeTrigonometry, ReducesBeforeConverting) {
    EXPECT_DOUBLE_EQ(SinDeg(-30.0), -0.5);
    EXPECT_EQ(CosDeg(400.0), CosDeg(40.0));
    EXPECT_EQ(SinDeg(90.0 + 360.0 * 1000.0), 1.0);
    EXPECT_NEAR(TanDeg(45.0), 1.0, 1e-15);
    EXPECT_NEAR(TanDeg(-45.0 + 720.0), -1.0, 1e-15);
    EXPECT_NEAR(ArcTanDeg(1.0), 45.0, 1e-13);
    EXPECT_DOUBLE_EQ(DegToRadians(180.0), Pi);
    EXPECT_DOUBLE_EQ(RadiansToDeg(PiHalf), 90.0);
}

// Both signed zeros count as zero, and any positive value, however tiny, gives 1.
TEST(FloatSign, ThreeWays) {
    EXPECT_EQ(FloatSign(0.0), 0);
    EXPECT_EQ(FloatSign(-0.0), 0);
    EXPECT_EQ(FloatSign(1e-300), 1);
    EXPECT_EQ(FloatSign(-2.5), -1);
}

// When the bounds cross, the upper one is applied last: 5 clamped to [10, 3] gives 3.
TEST(ClampInt, UpperBoundWinsWhenBoundsCross) {
    struct Case {
        std::int32_t value, low, high, out;
    };
    const Case cases[] = {
        {5, 10, 3, 3},   {5, 0, 10, 5},  {-5, 0, 10, 0},
        {15, 0, 10, 10}, {0, 0, 0, 0},   {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClampInt(c.value, c.low, c.high), c.out)
            << c.value << " in [" << c.low << ", " << c.high << "]";
    }
    EXPECT_EQ(SmallerInt(-1, 1), -1);
    EXPECT_EQ(LargerInt(-1, 1), 1);
}

// Longitude comes back reduced into [0, 360), so -y gives 270; the zero vector has no direction
// and gives a NaN latitude.
TEST(Vectors, SphericalAndCartesian) {
    const TVector3 up = CartesianToSpherical(SetVector3(0.0, 0.0, 2.0));
    EXPECT_EQ(up.x, 0.0);
    EXPECT_EQ(up.y, 90.0);
    EXPECT_EQ(up.z, 2.0);

    const TVector3 west = CartesianToSpherical(SetVector3(0.0, -3.0, 0.0));
    EXPECT_NEAR(west.x, 270.0, 1e-12);  // reduced, not -90
    EXPECT_NEAR(west.z, 3.0, 1e-15);

    const TVector3 s{123.0, -40.0, 5.0};
    const TVector3 back = CartesianToSpherical(SphericalToCartesian(s));
    EXPECT_NEAR(back.x, s.x, 1e-12);
    EXPECT_NEAR(back.y, s.y, 1e-12);
    EXPECT_NEAR(back.z, s.z, 1e-14);

    EXPECT_TRUE(std::isnan(CartesianToSpherical(TVector3{}).y));
    EXPECT_EQ(DotProduct(TVector3{1, 2, 3}, TVector3{4, -5, 6}), 12.0);
}

// The nine entries are row-major: entry 5 (row 2, column 3) is sin 30 = 0.5, and entry 7 is -0.5.
TEST(Vectors, RotationAboutXTurnsTheFrame) {
    const TMatrix3 m = RotationMatrixX(30.0);
    const double expected[9] = {1, 0, 0, 0, CosDeg(30.0), 0.5, 0, -0.5, CosDeg(30.0)};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[static_cast<std::size_t>(i)], expected[i], 1e-15) << i;
    // Turning the frame by +30 degrees moves the y axis to -30 degrees in y-z.
    const TVector3 v = MatrixTimesVector(m, TVector3{0.0, 1.0, 0.0});
    // (0, 1, 0) goes to (0, cos 30, -sin 30).
    EXPECT_NEAR(v.y, std::sqrt(3.0) / 2.0, 1e-15);
    EXPECT_NEAR(v.z, -0.5, 1e-15);
}

// A century is 36525 days counted from noon, so T is exactly 0, 1 and -2 at these instants.
TEST(TimeArguments, CenturiesAndPolynomials) {
    EXPECT_EQ(J2000Date, EncodeDate(2000, 1, 1));
    EXPECT_EQ(CenturiesSinceJ2000(36526.5), 0.0);
    EXPECT_EQ(CenturiesSinceJ2000(36526.5 + 36525.0), 1.0);
    EXPECT_EQ(CenturiesSinceJ2000(36526.5 - 2.0 * 36525.0), -2.0);

    const std::array<double, 5> c = {400.0, 10.0, 1.0, 0.5, 0.25};
    const TDateTime t2 = 36526.5 + 2.0 * 36525.0;  // T = 2
    // The last argument is the highest power used, and the sum is reduced into the turn. At T = 2:
    // degree 0 gives 400 -> 40; degree 1 gives 420 -> 60.
    EXPECT_DOUBLE_EQ(EvalAnglePolynomial(t2, c, 0), 40.0);
    EXPECT_DOUBLE_EQ(EvalAnglePolynomial(t2, c, 1), 60.0);
    EXPECT_DOUBLE_EQ(EvalAnglePolynomial(t2, c, 4), 72.0);  // 400+20+4+4+4
    // Degrees above 4 are treated as 4, and a negative degree gives 0 instead of reading outside
    // the array.
    EXPECT_EQ(EvalAnglePolynomial(t2, c, 7), EvalAnglePolynomial(t2, c, 4));
    EXPECT_EQ(EvalAnglePolynomial(t2, c, -1), 0.0);
    EXPECT_EQ(EvalAnglePolynomial(t2, c, INT32_MIN), 0.0);
}

// The ELP and nutation argument sets share their names but not their constants, so both are
// checked at T = 0, where only the constants remain.
TEST(TimeArguments, FundamentalArgumentsAtJ2000AreTheConstants) {
    struct Case {
        TFundamentalArgument a;
        double elp, nutation;
    };
    const Case cases[] = {
        {faArgLatitude, 93.2720950, 93.27191},
        {faElongation, 297.8501921, 297.85036},
        {faMoonAnomaly, 134.9633964, 134.96298},
        {faSunAnomaly, 357.52910918333333, 357.52772},
        {faMoonLongitude, 218.3164477, 218.3164477},
        {faNode, 125.0445479, 125.04452},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ElpArgument(36526.5, c.a, 4), c.elp) << c.a;
        EXPECT_DOUBLE_EQ(NutationArgument(36526.5, c.a, 4), c.nutation) << c.a;
    }
    // An argument outside the six listed gives 0 in both sets.
    EXPECT_EQ(ElpArgument(36526.5, static_cast<TFundamentalArgument>(6), 4), 0.0);
    EXPECT_EQ(NutationArgument(36526.5, static_cast<TFundamentalArgument>(-1), 4), 0.0);
    // Meeus example 47.a, 1992-04-12 0h: L' = 134.290182.
    EXPECT_NEAR(ElpArgument(33706.0, faMoonLongitude, 4), 134.290182, 5e-7);
}

// E = 1 - 0.002516 T - 0.0000074 T^2, so it is exactly 1 at T = 0, and both terms simply add at T
// = 1.
TEST(TimeArguments, EccentricityFactor) {
    EXPECT_EQ(EccentricityFactor(36526.5), 1.0);
    EXPECT_NEAR(EccentricityFactor(33706.0), 1.000194, 5e-7);  // Meeus example 47.a
    EXPECT_DOUBLE_EQ(EccentricityFactor(36526.5 + 36525.0), 1.0 - 0.002516 - 0.0000074);
}

// Rows are numbered from 1 as published, while NutationTerm indexes from 0, hence c.row - 1. Each
// row holds the multipliers of l, l', F, D and Omega, then the amplitudes and rates in longitude
// and obliquity.
TEST(Nutation, TableHoldsThePublishedRows) {
    struct Case {
        std::int32_t row;  // from 1, as published
        TNutationTerm term;
    };
    const Case cases[] = {
        {1, {0, 0, 0, 0, 1, -171996, -1742, 92025, 89}},
        {2, {0, 0, 0, 0, 2, 2062, 2, -895, 5}},
        {3, {-2, 0, 2, 0, 1, 46, 0, -24, 0}},
        {9, {0, 0, 2, -2, 2, -13187, -16, 5736, -31}},
        {10, {0, 1, 0, 0, 0, 1426, -34, 54, -1}},
        {31, {0, 0, 2, 0, 2, -2274, -2, 977, -5}},
        {32, {1, 0, 0, 0, 0, 712, 1, -7, 0}},
        {106, {0, 1, 0, 1, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const TNutationTerm t = NutationTerm(c.row - 1);
        EXPECT_EQ(t.l, c.term.l) << c.row;
        EXPECT_EQ(t.lPrime, c.term.lPrime) << c.row;
        EXPECT_EQ(t.F, c.term.F) << c.row;
        EXPECT_EQ(t.D, c.term.D) << c.row;
        EXPECT_EQ(t.Omega, c.term.Omega) << c.row;
        EXPECT_EQ(t.dPsi, c.term.dPsi) << c.row;
        EXPECT_EQ(t.dPsiRate, c.term.dPsiRate) << c.row;
        EXPECT_EQ(t.dEps, c.term.dEps) << c.row;
        EXPECT_EQ(t.dEpsRate, c.term.dEpsRate) << c.row;
    }
}

// Any index outside 0..105 returns an all-zero row, which serves as the end mark.
TEST(Nutation, EndMarkOutsideTheTable) {
    for (std::int32_t k : {106, 107, 100000, -1, INT32_MIN, INT32_MAX}) {
        const TNutationTerm t = NutationTerm(k);
        EXPECT_TRUE(t.l == 0 && t.lPrime == 0 && t.F == 0 && t.D == 0 && t.Omega == 0 &&
                    t.dPsi == 0 && t.dPsiRate == 0 && t.dEps == 0 && t.dEpsRate == 0)
            << "row " << k;
    }
    // Every one of the 106 rows has an argument and an amplitude.
    for (std::int32_t k = 0; k < 106; ++k) {
        // No real row is all zero, so summing code cannot mistake a table row for the end mark.
        const TNutationTerm t = NutationTerm(k);
        EXPECT_TRUE(t.l != 0 || t.lPrime != 0 || t.F != 0 || t.D != 0 || t.Omega != 0) << k;
        EXPECT_TRUE(t.dPsi != 0 || t.dEps != 0) << k;
    }
}

TEST(Nutation, MeeusExample22a) {
    // The book sums only 63 of the 106 terms; the full series stays within
    // 0.001" of its -3.788" and +9.443".
    EXPECT_NEAR(NutationLongitude(Meeus1987April10) * 3600.0, -3.788, 0.001);
    EXPECT_NEAR(NutationObliquity(Meeus1987April10) * 3600.0, 9.443, 0.001);
    // True obliquity 23 deg 26' 36.850" (the mean one from Laskar's polynomial).
    EXPECT_NEAR(TrueObliquity(Meeus1987April10), 23.0 + 26.0 / 60.0 + 36.850 / 3600.0,
                0.01 / 3600.0);
}

// At T = 0 the polynomial is its constant, 84381.448" exactly; the true obliquity is the mean one
// plus the nutation in obliquity.
TEST(Obliquity, Laskar) {
    EXPECT_DOUBLE_EQ(MeanObliquity(36526.5), 84381.448 / 3600.0);
    // Meeus example 22.a: 23 deg 26' 27.407".
    EXPECT_NEAR(MeanObliquity(Meeus1987April10), 23.0 + 26.0 / 60.0 + 27.407 / 3600.0,
                0.001 / 3600.0);
    EXPECT_DOUBLE_EQ(TrueObliquity(40000.0), MeanObliquity(40000.0) + NutationObliquity(40000.0));
}

TEST(SiderealTime, MeanAndApparent) {
    EXPECT_DOUBLE_EQ(MeanSiderealTime(36526.5), 280.46061837);
    // Meeus example 12.a: 13h 10m 46.3668s mean, 13h 10m 46.1351s apparent.
    EXPECT_NEAR(MeanSiderealTime(Meeus1987April10), (13.0 + 10.0 / 60.0 + 46.3668 / 3600.0) * 15.0,
                1e-6);
    EXPECT_NEAR(ApparentSiderealTime(Meeus1987April10),
                (13.0 + 10.0 / 60.0 + 46.1351 / 3600.0) * 15.0, 1e-5);
    // Meeus example 12.b: 128.7378734 degrees.
    EXPECT_NEAR(MeanSiderealTime(Meeus1987April10At1921), 128.7378734, 1e-6);
    // The step of 777.77 days puts every sample at a different time of day across about 550 years.
    // The apparent time's upper bound is inclusive, while the mean's is not.
    for (TDateTime t = -100000.0; t < 100000.0; t += 777.77) {
        const double mean = MeanSiderealTime(t);
        const double apparent = ApparentSiderealTime(t);
        EXPECT_GE(mean, 0.0);
        EXPECT_LT(mean, 360.0);
        EXPECT_GE(apparent, 0.0);
        EXPECT_LE(apparent, 360.0);
    }
}

// The conversion takes latitude first, then longitude. At longitude 90 on the ecliptic, the
// declination therefore equals the obliquity used.
TEST(EclipticToEquatorial, CardinalPoints) {
    const TDateTime t = 40000.0;
    double alpha = -1.0;
    double delta = -1.0;
    EclipticToEquatorial(t, 0.0, 0.0, alpha, delta);
    EXPECT_EQ(alpha, 0.0);
    EXPECT_EQ(delta, 0.0);

    EclipticToEquatorial(t, 0.0, 90.0, alpha, delta);
    EXPECT_NEAR(alpha, 90.0, 1e-12);
    EXPECT_NEAR(delta, TrueObliquity(t), 1e-12);

    // With the flag set, the mean obliquity is used instead of the true one, and the declination
    // at longitude 90 shows which one it was.
    EclipticToEquatorialEx(t, 0.0, 90.0, true, alpha, delta);
    EXPECT_NEAR(delta, MeanObliquity(t), 1e-12);

    // Longitude 300 lies in the ecliptic's southern half, so alpha falls in the fourth quadrant.
    EclipticToEquatorial(t, 0.0, 300.0, alpha, delta);  // south of the equator
    EXPECT_GT(alpha, 270.0);
    EXPECT_LT(alpha, 360.0);
    EXPECT_LT(delta, 0.0);
}

TEST(EclipticToEquatorial, MeeusExample13aPollux) {
    // lambda 113.215630, beta 6.684170 with the J2000.0 mean obliquity give
    // alpha 116.328942, delta 28.026183. Latitude is passed before longitude.
    double alpha = 0.0;
    double delta = 0.0;
    EclipticToEquatorialEx(36526.5, 6.684170, 113.215630, true, alpha, delta);
    EXPECT_NEAR(alpha, 116.328942, 1e-6);
    EXPECT_NEAR(delta, 28.026183, 1e-6);
}

// E_OutOfAlgorithmRange can be caught as std::runtime_error and still carries its own message and
// dynamic type.
TEST(OutOfAlgorithmRange, IsARuntimeErrorWithItsMessage) {
    try {
        throw E_OutOfAlgorithmRange("No TDateTime possible");
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "No TDateTime possible");
        EXPECT_NE(dynamic_cast<const E_OutOfAlgorithmRange*>(&e), nullptr);
    }
}

}  // namespace
}  // namespace kelvaron
