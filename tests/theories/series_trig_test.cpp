// The cosine and sine of the series (CosSinRad, CosSinDeg) against long
// double references, at compile time and at run time alike, and the tables
// that the compiler arranges for the evaluation of the series against the
// tables they come from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "theories/moon_aux.h"
#include "theories/theory_tables.h"

namespace kelvaron {
namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

constexpr long double PiL = 3.141592653589793238462643383279502884L;

// Within about one unit in the last place of a value up to 1 (2.2e-16 above
// 1/2, 1.1e-16 below): the measured worst is 1.7e-16; the library's own
// std::cos and std::sin stay within 0.6e-16.
constexpr double KernelTolerance = 2.5e-16;

// Angles of every size from 1e-9 up to the reach of CosSinRadNear, of both
// signs.
std::vector<double> RadianCases() {
    std::vector<double> x;
    std::mt19937_64 random(20240125);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-30, 20);
    for (int i = 0; i < 400000; ++i) {
        const double a = std::ldexp(mantissa(random), exponent(random));
        x.push_back(i % 2 == 0 ? a : -a);
    }
    // Around the quarter turns, where the quadrant changes.
    for (int k = -40; k <= 40; ++k) {
        double a = static_cast<double>(k) * 1.5707963267948966;
        for (int step = 0; step < 4; ++step) {
            x.push_back(a);
            a = std::nextafter(a, 1e300);
        }
    }
    for (double a : {0.0, -0.0, 0.7853981633974483, 1e6, -1e6, 1.5e6, -1.5e6}) x.push_back(a);
    return x;
}

// MinGW's long double cosine and sine reduce large arguments with the x87's
// short pi and lose accuracy there, so they are no reference on Windows; the
// kernel itself is the same code on every system, and the Windows build's
// panel is compared with the Linux build's byte for byte under Wine.
#if defined(_WIN32)
#define KELVARON_SKIP_WITHOUT_LONG_DOUBLE_REFERENCE() \
    GTEST_SKIP() << "no long double reference of cos and sin for large arguments in this C library"
#else
#define KELVARON_SKIP_WITHOUT_LONG_DOUBLE_REFERENCE() (void)0
#endif

TEST(CosSinRad, WithinAUnitInTheLastPlace) {
    KELVARON_SKIP_WITHOUT_LONG_DOUBLE_REFERENCE();
    double worst = 0.0;
    for (double x : RadianCases()) {
        const TCosSin v = CosSinRad(x);
        const long double c = std::cos(static_cast<long double>(x));
        const long double s = std::sin(static_cast<long double>(x));
        const double error = static_cast<double>(
            std::fmax(std::fabs(v.Cos - c), std::fabs(v.Sin - s)));
        worst = std::fmax(worst, error);
        ASSERT_LE(error, KernelTolerance) << std::hexfloat << x;
    }
    std::printf("CosSinRad: largest error %.3g\n", worst);
}

TEST(CosSinRad, BeyondItsReachTheLibrarysFunctions) {
    for (double a : {1.6e6, -1.6e6, 1e9, -3e15, 1e300}) {
        // Read through a volatile, so that the compiler does not fold the
        // test's own std::cos into an exactly rounded constant while the
        // kernel calls the library at run time.
        volatile double x = a;
        const TCosSin v = CosSinRad(x);
        EXPECT_TRUE(SameBits(v.Cos, std::cos(static_cast<double>(x)))) << a;
        EXPECT_TRUE(SameBits(v.Sin, std::sin(static_cast<double>(x)))) << a;
    }
    for (double x : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        const TCosSin v = CosSinRad(x);
        EXPECT_TRUE(std::isnan(v.Cos) && std::isnan(v.Sin)) << x;
    }
}

TEST(CosSinDeg, WithinAUnitInTheLastPlace) {
    // The angle reduced with Normalize360 as SinDeg and CosDeg reduce it; the
    // reference converts it to radians in long double. SinDeg and CosDeg,
    // converting in double, are off by up to 1e-15 near a whole turn.
    std::mt19937_64 random(1245);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-30, 40);
    double worst = 0.0;
    for (int i = 0; i < 400000; ++i) {
        const double a = std::ldexp(mantissa(random), exponent(random)) * (i % 2 == 0 ? 1.0 : -1.0);
        const TCosSin v = CosSinDeg(a);
        const long double radians = static_cast<long double>(Normalize360(a)) * PiL / 180.0L;
        const double error = static_cast<double>(
            std::fmax(std::fabs(v.Cos - std::cos(radians)), std::fabs(v.Sin - std::sin(radians))));
        worst = std::fmax(worst, error);
        ASSERT_LE(error, KernelTolerance) << std::hexfloat << a;
    }
    std::printf("CosSinDeg: largest error %.3g\n", worst);
}

TEST(CosSinDeg, WholeQuarterTurnsAreExact) {
    struct Case {
        double angle, cos, sin;
    };
    const Case cases[] = {{0.0, 1.0, 0.0},     {90.0, 0.0, 1.0},   {180.0, -1.0, 0.0},
                          {270.0, 0.0, -1.0},  {360.0, 1.0, 0.0},  {-90.0, 0.0, -1.0},
                          {450.0, 0.0, 1.0},   {-540.0, -1.0, 0.0}};
    for (const Case& c : cases) {
        const TCosSin v = CosSinDeg(c.angle);
        EXPECT_EQ(v.Cos, c.cos) << c.angle;
        EXPECT_EQ(v.Sin, c.sin) << c.angle;
    }
    const TCosSin v = CosSinDeg(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(v.Cos) && std::isnan(v.Sin));
}

// What the compiler works out is what the program works out.
constexpr double CompiledAngles[] = {0.0, 0.5, -1.25, 3.14159265359, 4.66925680417,
                                     6283.0758499914, -77713.7714681205, 1.2e6};
constexpr TCosSin Compiled[] = {CosSinRad(CompiledAngles[0]), CosSinRad(CompiledAngles[1]),
                                CosSinRad(CompiledAngles[2]), CosSinRad(CompiledAngles[3]),
                                CosSinRad(CompiledAngles[4]), CosSinRad(CompiledAngles[5]),
                                CosSinRad(CompiledAngles[6]), CosSinRad(CompiledAngles[7])};

TEST(CosSinRad, TheSameAtCompileTimeAndAtRunTime) {
    for (std::size_t i = 0; i < std::size(CompiledAngles); ++i) {
        volatile double x = CompiledAngles[i];
        const TCosSin v = CosSinRad(x);
        EXPECT_TRUE(SameBits(v.Cos, Compiled[i].Cos)) << CompiledAngles[i];
        EXPECT_TRUE(SameBits(v.Sin, Compiled[i].Sin)) << CompiledAngles[i];
    }
}

TEST(CosSinRad, AngleAdditionAgreesWithTheSummedAngle) {
    // The VSOP terms: cos(phase + f tau) as the angle addition of the phase
    // and f tau, against the same addition in long double (a long double
    // sum of the two would round away the low bits of the phase).
    KELVARON_SKIP_WITHOUT_LONG_DOUBLE_REFERENCE();
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> phase(0.0, 6.3), angle(-1.4e6, 1.4e6);
    double worst = 0.0;
    for (int i = 0; i < 100000; ++i) {
        const double p = phase(random);
        const double x = angle(random);
        const TCosSin sum = AddAngles(CosSinRad(p), CosSinRad(x));
        const long double lp = p, lx = x;
        const long double exact = std::cos(lp) * std::cos(lx) - std::sin(lp) * std::sin(lx);
        const double error = static_cast<double>(std::fabs(sum.Cos - exact));
        worst = std::fmax(worst, error);
        ASSERT_LE(error, 5e-16) << p << " + " << x;
    }
    std::printf("angle addition: largest error %.3g\n", worst);
}

// ---------------------------------------------------------------------------
// The arranged tables

TEST(ArrangedTables, VsopPhasesAreThoseOfTheTermsWorkedOutAtRunTime) {
    const std::span<const TVSOPTerm>* plain[3] = {VsopEarthL, VsopEarthB, VsopEarthR};
    const std::span<const TVSOPPhaseTerm>* arranged[3] = {VsopEarthPhasesL, VsopEarthPhasesB,
                                                          VsopEarthPhasesR};
    ASSERT_EQ(VsopEarthFrequencies.size(), VsopEarthFrequencyCount);
    int terms = 0;
    for (int c = 0; c < 3; ++c) {
        for (int alpha = 0; alpha < 6; ++alpha) {
            const std::span<const TVSOPTerm> p = plain[c][alpha];
            const std::span<const TVSOPPhaseTerm> a = arranged[c][alpha];
            ASSERT_EQ(p.size(), a.size()) << c << " " << alpha;
            for (std::size_t k = 0; k < p.size(); ++k) {
                volatile double phase = p[k].phase;
                const TCosSin v = CosSinRad(phase);
                EXPECT_EQ(a[k].amplitude, p[k].amplitude);
                EXPECT_TRUE(SameBits(a[k].cosPhase, v.Cos)) << c << " " << alpha << " " << k;
                EXPECT_TRUE(SameBits(a[k].sinPhase, v.Sin)) << c << " " << alpha << " " << k;
                ASSERT_LT(static_cast<std::size_t>(a[k].frequency), VsopEarthFrequencyCount);
                EXPECT_EQ(VsopEarthFrequencies[static_cast<std::size_t>(a[k].frequency)],
                          p[k].frequency);
                EXPECT_LT(std::fabs(p[k].frequency), VsopEarthFrequencyBound);
                if (p[k].amplitude != 0.0) ++terms;
            }
        }
    }
    EXPECT_EQ(terms, 195);
}

// The row of table 47.A or 47.B that an arranged row stands for.
void ExpectArrangedRow(const TElpIndexedTerm& a, const TElpMainTerm& row, double first,
                       double second) {
    unsigned dLPrime = 0, lF = 0;
    ASSERT_TRUE(ElpRowHalves(row.iD, row.iLPrime, row.iL, row.iF, dLPrime, lF));
    EXPECT_EQ(a.DLPrime, dLPrime);
    EXPECT_EQ(a.LF, lF);
    EXPECT_EQ(a.LPrimeColumn, row.iLPrime + 2);
    EXPECT_EQ(a.First, first);
    EXPECT_EQ(a.Second, second);
}

TEST(ArrangedTables, MoonRowsAreThoseOfMeeussTables) {
    // 47.A: series 1 row by row; series 3 (after its constant) the rows
    // whose distance amplitude is not 0, in the same order.
    ASSERT_EQ(ElpIndexedLongitudeDistance.size(), ElpMainLongitudeTable.size());
    std::size_t distanceRow = 1;
    for (std::size_t k = 0; k + 1 < ElpIndexedLongitudeDistance.size(); ++k) {
        const TElpMainTerm& l = ElpMainLongitudeTable[k];
        const TElpLongitudeDistanceTerm& both = ElpMainLongitudeDistanceTable[k];
        EXPECT_TRUE(both.iD == l.iD && both.iLPrime == l.iLPrime && both.iL == l.iL &&
                    both.iF == l.iF)
            << k;
        double distance = 0.0;
        if (both.distance != 0.0) {
            const TElpMainTerm& r = ElpMainDistanceTable[distanceRow++];
            EXPECT_TRUE(r.iD == l.iD && r.iLPrime == l.iLPrime && r.iL == l.iL && r.iF == l.iF) << k;
            distance = r.amplitude;
        }
        ExpectArrangedRow(ElpIndexedLongitudeDistance[k], l, l.amplitude, distance);
    }
    EXPECT_EQ(distanceRow + 1, ElpMainDistanceTable.size());  // all rows and the end mark
    EXPECT_EQ(ElpMainDistanceTable[0].amplitude, 385000.56);

    ASSERT_EQ(ElpIndexedLatitude.size(), ElpMainLatitudeTable.size());
    for (std::size_t k = 0; k < ElpIndexedLatitude.size(); ++k) {
        const TElpMainTerm& b = ElpMainLatitudeTable[k];
        ExpectArrangedRow(ElpIndexedLatitude[k], b, b.amplitude, 0.0);
    }
}

TEST(ArrangedTables, NutationRowsAreThoseOfTheSeries) {
    ASSERT_EQ(NutationIndexedTable.size(), NutationTable.size());
    for (std::size_t k = 0; k < NutationTable.size(); ++k) {
        const TNutationTerm& r = NutationTable[k];
        const TNutationIndexedTerm& a = NutationIndexedTable[k];
        const int multipliers[5] = {r.l, r.lPrime, r.F, r.D, r.Omega};
        for (int j = 0; j < 5; ++j) EXPECT_EQ(a.Column[j], multipliers[j] + NutationMaxMultiple) << k;
        EXPECT_EQ(a.Psi, r.dPsi) << k;
        EXPECT_EQ(a.PsiRate, 0.1 * r.dPsiRate) << k;
        EXPECT_EQ(a.Eps, r.dEps) << k;
        EXPECT_EQ(a.EpsRate, 0.1 * r.dEpsRate) << k;
        EXPECT_EQ(a.EndMark, k + 1 == NutationTable.size()) << k;
    }
}

}  // namespace
}  // namespace kelvaron
