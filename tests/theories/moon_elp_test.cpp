// The ELP-2000/82 frame and its Meeus truncation. The three worked instants
// were checked independently against the published tables (Meeus, chapter 47;
// example 47.a gives E = 1.000194 and L' = 134.290182 for 1992-04-12 0h).
#include "theories/moon_elp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>

namespace kelvaron {
namespace {

// |actual - expected| within half a unit of the last digit shown.
::testing::AssertionResult ToDigits(double actual, double expected, int decimals) {
    // The tolerance is half a unit in the last shown place: with 5 decimals it is 0.000005, so an
    // expected 223.31871 accepts anything from 223.318705 to 223.318715.
    const double tolerance = 0.5 * std::pow(10.0, -decimals);
    // The comparison is inclusive, so a difference of exactly the tolerance still passes.
    if (std::fabs(actual - expected) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actual << " differs from " << expected << " by more than " << tolerance;
}

// One worked instant, holding the expected longitude, latitude and distance, each with the number
// of decimals it is compared to. The test reads them against x, y and z of MoonCoordinates.
struct TMoonCase {
    TDateTime date;
    double longitude;
    int longitudeDecimals;
    double latitude;
    int latitudeDecimals;
    double distance;
    int distanceDecimals;
};

// googletest finds this overload by argument-dependent lookup, so a failing parameter is reported
// by its date rather than as the raw bytes of the struct.
void PrintTo(const TMoonCase& c, std::ostream* os) { *os << "TDateTime " << c.date; }

class MoonWorkedValues : public ::testing::TestWithParam<TMoonCase> {};

TEST_P(MoonWorkedValues, MatchToTheDigitsShown) {
    const TMoonCase& c = GetParam();
    // The vector carries longitude in x, latitude in y and distance in z, which is the order the
    // three checks below rely on.
    const TVector3 v = MoonCoordinates(c.date);
    EXPECT_TRUE(ToDigits(v.x, c.longitude, c.longitudeDecimals));
    EXPECT_TRUE(ToDigits(v.y, c.latitude, c.latitudeDecimals));
    EXPECT_TRUE(ToDigits(v.z, c.distance, c.distanceDecimals));
}

INSTANTIATE_TEST_SUITE_P(
    Dates, MoonWorkedValues,
    ::testing::Values(TMoonCase{36526.5, 223.31871, 5, 5.171280, 6, 402444.81, 2},
                      TMoonCase{33706.0, 133.16261, 5, -3.229126, 6, 368409.68, 2},
                      TMoonCase{45000.0, 262.98063, 5, -3.862394, 6, 374277.72, 2}));

// Dividing MainProblem(mcLongitude) by 3600 compares it in degrees, which shows that the
// main-problem sum is returned in arcseconds.
TEST(MoonELP_Meeus, IntermediateValuesOf1992April12) {
    TMoonELP_Meeus moon;
    moon.SetCalcDate(33706.0);
    EXPECT_TRUE(ToDigits(moon.GetEFactor(), 1.000194, 6));
    EXPECT_TRUE(ToDigits(ElpArgument(moon.GetCalcDate(), faMoonLongitude, 4), 134.290182, 6));
    EXPECT_TRUE(ToDigits(moon.MainProblem(mcLongitude) / 3600.0, -1.129565, 6));
}

// Both checks are exact. At 36526.5 the factor must come out as exactly 1.0, and each SetCalcDate
// call must leave EFactor bit-equal to EccentricityFactor for the new date.
TEST(MoonELP_Meeus, EFactorIsOneAtJ2000AndFollowsTheDate) {
    TMoonELP_Meeus moon;
    moon.SetCalcDate(36526.5);
    EXPECT_EQ(moon.GetEFactor(), 1.0);
    moon.SetCalcDate(33706.0);
    EXPECT_EQ(moon.GetEFactor(), EccentricityFactor(33706.0));
}

// A step of 0.73 days over 30000 days gives about 41000 samples. ASSERT stops at the first
// distance outside 356000 to 407000 km and prints the date that failed.
TEST(MoonCoordinates, DistancesInKilometresOverManyLunations) {
    for (TDateTime t = 30000.0; t < 60000.0; t += 0.73) {
        const double r = MoonCoordinates(t).z;
        ASSERT_GT(r, 356000.0) << t;
        ASSERT_LT(r, 407000.0) << t;
    }
}

// ---------------------------------------------------------------------------
// Tables

// A Meeus theory whose eccentricity factor can be set directly.
class TScaledMeeus : public TMoonELP_Meeus {
public:
    // EFactor is set after the base constructor has run and no date is ever set, so the accessors
    // scale by e alone.
    explicit TScaledMeeus(double e) { EFactor = e; }
};

// Series and row are the accessor's arguments. The four multipliers are in D, l', l, F order,
// followed by the amplitude.
struct TMainRowCase {
    std::int32_t series, row;
    std::int8_t iD, iLPrime, iL, iF;
    double amplitude;
};

// The factor 0.0036 is 1e-6 degree times 3600: for example, 6288774 x 0.0036 = 22639.5864 for row
// 1/0. Series 3 is in kilometres, and its row 0 holds the 385000.56 constant. Row 1/59 keeps its
// multipliers with a zero amplitude.
TEST(MoonELP_Meeus, MainProblemRowsAsPublished) {
    // Meeus 47.A / 47.B converted to arcseconds (x 0.0036) and kilometres.
    const TMainRowCase cases[] = {
        {1, 0, 0, 0, 1, 0, 22639.5864},   {1, 1, 2, 0, -1, 0, 4586.4972},
        {1, 4, 0, 1, 0, 0, -666.4176},    {1, 58, 2, 0, 3, 0, 1.0584},
        {1, 59, 2, 0, -1, -2, 0.0},       {2, 0, 0, 0, 0, 1, 18461.2392},
        {2, 1, 0, 0, 1, 1, 1010.1672},    {2, 59, 2, -2, 0, 1, 0.3852},
        {3, 0, 0, 0, 0, 0, 385000.56},    {3, 1, 0, 0, 1, 0, -20905.355},
        {3, 2, 2, 0, -1, 0, -3699.111},   {3, 46, 2, 0, -1, -2, 8.752},
    };
    // With E = 1, rows with l' not equal to 0 come back unscaled, so the published values can be
    // compared exactly.
    const TScaledMeeus moon(1.0);
    for (const TMainRowCase& c : cases) {
        TElpMainTerm row{};
        moon.MainProblemTerm(row, c.series, c.row);
        EXPECT_EQ(row.iD, c.iD) << c.series << "/" << c.row;
        EXPECT_EQ(row.iLPrime, c.iLPrime) << c.series << "/" << c.row;
        EXPECT_EQ(row.iL, c.iL) << c.series << "/" << c.row;
        EXPECT_EQ(row.iF, c.iF) << c.series << "/" << c.row;
        EXPECT_DOUBLE_EQ(row.amplitude, c.amplitude) << c.series << "/" << c.row;
    }
}

// Each amplitude must be multiplied by E raised to |l'|. With e = 1.25, an l' of plus or minus 1
// gives x1.25 and an l' of plus or minus 2 gives x1.5625.
TEST(MoonELP_Meeus, EFactorScalesTermsInTheSunsAnomaly) {
    const double e = 1.25;
    const TScaledMeeus plain(1.0);
    const TScaledMeeus scaled(e);
    // A row with multiplier l' is counted at index l' + 2. The check after the loops then proves
    // that every value from -2 to 2 occurs at least once, so no branch of the scaling goes
    // untested.
    int seen[5] = {};  // rows with l' = -2 .. 2
    for (std::int32_t series = 1; series <= 3; ++series) {
        // Rows past the end of a shorter series are read as well. As all-zero rows they pass,
        // because 0 equals 0 times any factor.
        for (std::int32_t k = 0; k < 61; ++k) {
            TElpMainTerm a{};
            TElpMainTerm b{};
            plain.MainProblemTerm(a, series, k);
            scaled.MainProblemTerm(b, series, k);
            ASSERT_GE(a.iLPrime, -2);
            ASSERT_LE(a.iLPrime, 2);
            ++seen[a.iLPrime + 2];
            // The factor is e to the power |l'|, written out by cases: 1, e or e squared.
            const double factor = a.iLPrime == 0 ? 1.0 : std::abs(a.iLPrime) == 1 ? e : e * e;
            EXPECT_DOUBLE_EQ(b.amplitude, a.amplitude * factor)
                << "series " << series << " row " << k << " l' " << int{a.iLPrime};
        }
    }
    for (int i = 0; i < 5; ++i) EXPECT_GT(seen[i], 0) << "no row with l' = " << i - 2;

    // Meeus 47.A: 2, -1, -1, 0 has 0.057066 deg, 0, 2, 0, 0 has -0.002069 deg.
    TElpMainTerm row{};
    // Row 1/7 has multipliers 2, -1, -1, 0 and 0.057066 degree, which is 57066 x 0.0036
    // arcseconds. It is scaled once by e because |l'| is 1.
    scaled.MainProblemTerm(row, 1, 7);
    EXPECT_EQ(row.iLPrime, -1);
    EXPECT_DOUBLE_EQ(row.amplitude, 57066 * 0.0036 * e);
    // Row 1/4 is 0, 1, 0, 0 (see the published-rows test), so its -666.4176 is likewise scaled
    // once by e.
    scaled.MainProblemTerm(row, 1, 4);
    EXPECT_DOUBLE_EQ(row.amplitude, -666.4176 * e);
}

// Figure rows carry five multipliers (zeta, D, l', l, F), a phase in degrees and an amplitude.
// Planetary rows carry eleven multipliers in the array i.
TEST(MoonELP_Meeus, PerturbationRowsAsPublished) {
    const TScaledMeeus moon(1.0);
    struct FigureCase {
        std::int32_t series, row;
        std::int8_t m[5];
        double phase, amplitude;
    };
    const FigureCase figures[] = {
        {4, 0, {1, 0, 0, 0, -1}, 0.00094, 7.06304},
        {5, 0, {1, 0, 0, 0, 0}, 180.00071, 8.04508},
        {5, 1, {1, 0, 0, -1, 0}, 0.00075, 0.45586},
        {5, 2, {1, 0, 0, 1, 0}, 180.00069, 0.41571},
    };
    for (const FigureCase& c : figures) {
        TElpFigureTerm row{};
        moon.EarthFigureTerm(row, c.series, c.row);
        const std::int8_t got[5] = {row.iZeta, row.iD, row.iLPrime, row.iL, row.iF};
        for (int j = 0; j < 5; ++j) EXPECT_EQ(got[j], c.m[j]) << c.series << "/" << c.row;
        EXPECT_DOUBLE_EQ(row.phase, c.phase);
        EXPECT_DOUBLE_EQ(row.amplitude, c.amplitude);
    }
    struct PlanetaryCase {
        std::int32_t series, row;
        std::int8_t m[11];
        double phase, amplitude;
    };
    const PlanetaryCase planets[] = {
        {10, 0, {0, 0, 2, 0, -2, 0, 0, 0, 2, -1, 0}, 180.11977, 1.14307},
        {10, 1, {0, 18, -16, 0, 0, 0, 0, 0, 0, -1, 0}, 26.54261, 14.24883},
        {11, 0, {0, 18, -16, 0, 0, 0, 0, 0, 0, -1, -1}, 26.54272, 0.63014},
        {11, 1, {0, 18, -16, 0, 0, 0, 0, 0, 0, -1, 1}, 26.54287, 0.63037},
        {17, 0, {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}, 275.13226, 1.37497},
    };
    for (const PlanetaryCase& c : planets) {
        TElpPlanetaryTerm row{};
        moon.PlanetaryTerm(row, c.series, c.row);
        for (int j = 0; j < 11; ++j) EXPECT_EQ(row.i[j], c.m[j]) << c.series << "/" << c.row;
        EXPECT_DOUBLE_EQ(row.phase, c.phase);
        EXPECT_DOUBLE_EQ(row.amplitude, c.amplitude);
    }
}

// Every row is pre-filled with ones, so an accessor that leaves it untouched fails. The series and
// rows tested include negative numbers, zero and both int32 extremes.
TEST(MoonELP_Meeus, AccessorsGiveTheEndMarkOutsideTheirTables) {
    const TScaledMeeus moon(1.25);
    struct Case {
        std::int32_t series, row;
    };
    // Row 60 of series 1 and 2 and row 47 of series 3 are the end marks. Series 0, 4 and 37 are
    // not main-problem series at all.
    const Case mainCases[] = {{1, 60}, {2, 60}, {3, 47}, {1, -1}, {0, 0}, {4, 0},
                              {-1, 0}, {-3, -5}, {37, 0}, {INT32_MIN, 0}, {1, INT32_MAX}};
    for (const Case& c : mainCases) {
        TElpMainTerm row{1, 1, 1, 1, 1.0};
        moon.MainProblemTerm(row, c.series, c.row);
        EXPECT_TRUE(row.iD == 0 && row.iLPrime == 0 && row.iL == 0 && row.iF == 0 &&
                    row.amplitude == 0.0)
            << c.series << "/" << c.row;
    }
    // Series 4 has one row and series 5 has three. Series 6 to 9 are empty, so their row 0 is
    // already the end mark.
    const Case figureCases[] = {{4, 1}, {5, 3}, {6, 0}, {7, 0}, {9, 0}, {3, 0},
                                {10, 0}, {4, -1}, {-4, 0}, {INT32_MAX, INT32_MIN}};
    for (const Case& c : figureCases) {
        TElpFigureTerm row{1, 1, 1, 1, 1, 1.0, 1.0};
        moon.EarthFigureTerm(row, c.series, c.row);
        EXPECT_TRUE(row.iZeta == 0 && row.iD == 0 && row.iLPrime == 0 && row.iL == 0 &&
                    row.iF == 0 && row.phase == 0.0 && row.amplitude == 0.0)
            << c.series << "/" << c.row;
    }
    // Series 10 and 11 have two rows each and series 17 has one. The other series from 10 to 21
    // are empty.
    const Case planetaryCases[] = {{10, 2}, {11, 2}, {12, 0}, {13, 0}, {16, 0}, {17, 1},
                                   {21, 0}, {9, 0},  {22, 0}, {10, -1}, {-10, 0}};
    for (const Case& c : planetaryCases) {
        TElpPlanetaryTerm row{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1.0, 1.0};
        moon.PlanetaryTerm(row, c.series, c.row);
        bool zero = row.phase == 0.0 && row.amplitude == 0.0;
        for (std::int8_t m : row.i) zero = zero && m == 0;
        EXPECT_TRUE(zero) << c.series << "/" << c.row;
    }
    // In the Meeus theory the tidal, Moon-figure, relativistic and solar-eccentricity accessors
    // give an end mark at row 0 of every series.
    const Case shortCases[] = {{22, 0}, {25, 0}, {28, 0}, {31, 0}, {34, 0}, {-1, -1}};
    for (const Case& c : shortCases) {
        TElpShortTerm tidal{1, 1, 1, 1, 1.0, 1.0};
        TElpShortTerm figure = tidal;
        TElpShortTerm relativistic = tidal;
        moon.TidalTerm(tidal, c.series, c.row);
        moon.MoonFigureTerm(figure, c.series, c.row);
        moon.RelativisticTerm(relativistic, c.series, c.row);
        for (const TElpShortTerm& r : {tidal, figure, relativistic}) {
            EXPECT_TRUE(r.iD == 0 && r.iLPrime == 0 && r.iL == 0 && r.iF == 0 &&
                        r.phase == 0.0 && r.amplitude == 0.0);
        }
        TElpEccentricityTerm ecc{1, 1, 1, 1, 1, 1.0};
        moon.SolarEccentricityTerm(ecc, c.series, c.row);
        EXPECT_TRUE(ecc.iD == 0 && ecc.iLPrime == 0 && ecc.iL == 0 && ecc.iF == 0 &&
                    ecc.phase == 0 && ecc.amplitude == 0.0);
    }
}

// ---------------------------------------------------------------------------
// Row reading

// Counts the rows each accessor is asked for.
class TCountingMeeus : public TMoonELP_Meeus {
public:
    // The counters are mutable because the overridden accessors are const.
    mutable int mainCalls = 0;
    // Starting at -1 lets a test tell that no main row was read at all.
    mutable std::int32_t lastMainRow = -1;
    mutable int figureCalls = 0;
    mutable int planetaryCalls = 0;
    mutable int shortCalls = 0;

    void MainProblemTerm(TElpMainTerm& row, std::int32_t series, std::int32_t k) const override {
        ++mainCalls;
        lastMainRow = k;
        // The call is delegated, so the summation sees the real rows and stops exactly where it
        // normally would.
        TMoonELP_Meeus::MainProblemTerm(row, series, k);
    }
    void EarthFigureTerm(TElpFigureTerm& row, std::int32_t series, std::int32_t k) const override {
        ++figureCalls;
        TMoonELP_Meeus::EarthFigureTerm(row, series, k);
    }
    void PlanetaryTerm(TElpPlanetaryTerm& row, std::int32_t series,
                       std::int32_t k) const override {
        ++planetaryCalls;
        TMoonELP_Meeus::PlanetaryTerm(row, series, k);
    }
    void TidalTerm(TElpShortTerm& row, std::int32_t series, std::int32_t k) const override {
        ++shortCalls;
        TMoonELP_Meeus::TidalTerm(row, series, k);
    }
    void MoonFigureTerm(TElpShortTerm& row, std::int32_t series, std::int32_t k) const override {
        ++shortCalls;
        TMoonELP_Meeus::MoonFigureTerm(row, series, k);
    }
    void RelativisticTerm(TElpShortTerm& row, std::int32_t series,
                          std::int32_t k) const override {
        ++shortCalls;
        TMoonELP_Meeus::RelativisticTerm(row, series, k);
    }
};

// Each series is read up to and including the first row the summation stops at. Series 1 stops at
// its zero-amplitude row 59, giving 60 calls. Series 2 gives 61 calls (rows 0 to 60) and series 3
// gives 48. An unknown series costs one call, at row 0.
TEST(MoonELP, MainSeriesStopAtTheirEndMarks) {
    struct Case {
        std::int32_t series;
        int calls;
        std::int32_t lastRow;
    };
    // Series 1 ends at its zero row 59; series 2 and 3 read their end marks.
    const Case cases[] = {{1, 60, 59}, {2, 61, 60}, {3, 48, 47}, {4, 1, 0}, {0, 1, 0}};
    for (const Case& c : cases) {
        TCountingMeeus moon;
        // Any date serves here; only the number of rows read is checked.
        moon.SetCalcDate(40000.0);
        moon.SumMainSeries(c.series);
        EXPECT_EQ(moon.mainCalls, c.calls) << "series " << c.series;
        EXPECT_EQ(moon.lastMainRow, c.lastRow) << "series " << c.series;
    }
}

// The three coordinate calls together read each perturbation row once in all, not once per
// coordinate.
TEST(MoonELP, OnePositionReadsEachPerturbationRowOnce) {
    TCountingMeeus moon;
    moon.SetCalcDate(40000.0);
    moon.CalcRadius();
    moon.CalcLongitude();
    moon.CalcLatitude();
    EXPECT_EQ(moon.mainCalls, 60 + 61 + 48);
    // The four figure rows are read, plus one end-mark read for each of series 4 to 9.
    EXPECT_EQ(moon.figureCalls, 4 + 6);       // four rows, six series
    // The five planetary rows are read, plus one end-mark read for each of series 10 to 21.
    EXPECT_EQ(moon.planetaryCalls, 5 + 12);   // five rows, twelve series
    EXPECT_EQ(moon.shortCalls, 0);            // slots 7 to 10 skipped
}

// The four groups must be exactly zero for far past and far future dates as well, and for
// component indices outside 0 to 2.
TEST(MoonELP_Meeus, ShortPerturbationGroupsAreZero) {
    TMoonELP_Meeus moon;
    for (TDateTime t : {-500000.0, 0.0, 36526.5, 45000.0, 2900000.0}) {
        moon.SetCalcDate(t);
        for (std::int32_t c : {0, 1, 2, 3, -1}) {
            EXPECT_EQ(moon.TidalPerturbation(c), 0.0);
            EXPECT_EQ(moon.MoonFigurePerturbation(c), 0.0);
            EXPECT_EQ(moon.RelativisticPerturbation(c), 0.0);
            EXPECT_EQ(moon.SolarEccentricityPerturbation(c), 0.0);
        }
    }
}

// ---------------------------------------------------------------------------
// The frame with synthetic series: every series holds one row whose argument
// is fixed (sine of 90 degrees, or cosine of 0 for series 3) and whose
// amplitude is the series number, so each group's combination can be read
// off directly.
class TSyntheticELP : public TMoonELP {
public:
    // Row 0 has all multipliers zero, so its argument is 0. Series 1 and 2 take the sine of that
    // argument and contribute nothing, while series 3 takes the cosine and gives its full
    // amplitude.
    void MainProblemTerm(TElpMainTerm& row, std::int32_t series, std::int32_t k) const override {
        row = TElpMainTerm{};
        if (k == 0 && series >= 1 && series <= 3) row.amplitude = series;
    }
    void EarthFigureTerm(TElpFigureTerm& row, std::int32_t series, std::int32_t k) const override {
        row = TElpFigureTerm{};
        // A phase of 90 with zero multipliers makes the sine 1, so each series contributes exactly
        // its number times its power of T.
        if (k == 0 && series >= 4 && series <= 9) row = {0, 0, 0, 0, 0, 90.0, double(series)};
    }
    void PlanetaryTerm(TElpPlanetaryTerm& row, std::int32_t series,
                       std::int32_t k) const override {
        row = TElpPlanetaryTerm{};
        if (k == 0 && series >= 10 && series <= 21) {
            row.phase = 90.0;
            row.amplitude = series;
        }
    }
    void TidalTerm(TElpShortTerm& row, std::int32_t series, std::int32_t k) const override {
        // The tidal series are 22 to 27, the Moon-figure series 28 to 30, the relativistic series
        // 31 to 33 and the solar-eccentricity series 34 to 36.
        Short(row, series, k, 22, 27);
    }
    void MoonFigureTerm(TElpShortTerm& row, std::int32_t series, std::int32_t k) const override {
        Short(row, series, k, 28, 30);
    }
    void RelativisticTerm(TElpShortTerm& row, std::int32_t series,
                          std::int32_t k) const override {
        Short(row, series, k, 31, 33);
    }
    void SolarEccentricityTerm(TElpEccentricityTerm& row, std::int32_t series,
                               std::int32_t k) const override {
        row = TElpEccentricityTerm{};
        if (k == 0 && series >= 34 && series <= 36) {
            row.phase = 90;
            row.amplitude = series;
        }
    }

private:
    static void Short(TElpShortTerm& row, std::int32_t series, std::int32_t k, std::int32_t first,
                      std::int32_t last) {
        row = TElpShortTerm{};
        if (k == 0 && series >= first && series <= last) row = {0, 0, 0, 0, 90.0, double(series)};
    }
};

TEST(MoonELP, GroupsCombineTheirSeries) {
    TSyntheticELP moon;
    // 36525 days is one Julian century, so this date is two centuries after 36526.5.
    moon.SetCalcDate(36526.5 + 2.0 * 36525.0);  // T = 2
    const double T = 2.0;
    for (std::int32_t c = 0; c <= 2; ++c) {
        const double sin0 = c == 2 ? 1.0 : 0.0;  // series 1, 2 use sine of 0
        // Only c = 2 selects the cosine series 3, so MainProblem(2) is 3 and the other two
        // components are 0.
        EXPECT_DOUBLE_EQ(moon.MainProblem(c), (1 + c) * sin0) << c;
        // Series 4 to 6 carry T to the power 0 and series 7 to 9 carry T to the power 1. For c = 0
        // this gives 7 x 2 + 4 = 18.
        EXPECT_DOUBLE_EQ(moon.EarthFigurePerturbation(c), (7 + c) * T + (4 + c)) << c;
        // Series 10 to 12 and 16 to 18 carry no power of T, while series 13 to 15 and 19 to 21
        // carry T. For c = 0 this gives 26 + 10 + 16 + 38 = 90.
        EXPECT_DOUBLE_EQ(moon.PlanetaryPerturbation(c),
                         (13 + c) * T + (10 + c) + (16 + c) + (19 + c) * T)
            << c;
        // The tidal series 22 to 24 carry no power of T and series 25 to 27 carry T. The
        // Moon-figure and relativistic groups have a single series per component.
        EXPECT_DOUBLE_EQ(moon.TidalPerturbation(c), (25 + c) * T + (22 + c)) << c;
        EXPECT_DOUBLE_EQ(moon.MoonFigurePerturbation(c), 28 + c) << c;
        EXPECT_DOUBLE_EQ(moon.RelativisticPerturbation(c), 31 + c) << c;
        // The solar-eccentricity group is multiplied by T squared: for c = 0 that is 34 x 4 = 136.
        EXPECT_DOUBLE_EQ(moon.SolarEccentricityPerturbation(c), (34 + c) * T * T) << c;
    }
    // An index outside 0 to 2 makes every group return 0.
    for (std::int32_t c : {-1, 3, 100}) {
        EXPECT_EQ(moon.MainProblem(c), 0.0);
        EXPECT_EQ(moon.EarthFigurePerturbation(c), 0.0);
        EXPECT_EQ(moon.PlanetaryPerturbation(c), 0.0);
        EXPECT_EQ(moon.TidalPerturbation(c), 0.0);
        EXPECT_EQ(moon.MoonFigurePerturbation(c), 0.0);
        EXPECT_EQ(moon.RelativisticPerturbation(c), 0.0);
        EXPECT_EQ(moon.SolarEccentricityPerturbation(c), 0.0);
    }
    // Latitude: the seven groups for c = 1 in arcseconds; radius: for c = 2.
    const double latitude = (5 + 8 * T + 11 + 14 * T + 17 + 20 * T + 23 + 26 * T + 29 + 32 +
                             35 * T * T) / 3600.0;
    // The c = 1 main-problem term is a sine of 0 and adds nothing. The groups are summed in
    // arcseconds and divided by 3600 to give degrees.
    EXPECT_NEAR(moon.CalcLatitude(), latitude, 1e-12);
    const double radius = 3 + 6 + 9 * T + 12 + 15 * T + 18 + 21 * T + 24 + 27 * T + 30 + 33 +
                          36 * T * T;
    // The radius is not divided by 3600, and it includes the main problem's 3 from the cosine
    // series. With T = 2 it totals 414.
    EXPECT_DOUBLE_EQ(moon.CalcRadius(), radius);
    // Longitude adds the Moon's mean longitude L' to the groups for c = 0.
    const double groups0 = (7 * T + 4 + 13 * T + 10 + 16 + 19 * T + 25 * T + 22 + 28 + 31 +
                            34 * T * T) / 3600.0;
    // The c = 0 main-problem term is also a sine of 0, so the longitude is L' plus the
    // perturbation groups converted to degrees.
    EXPECT_NEAR(moon.CalcLongitude(),
                ElpArgument(moon.GetCalcDate(), faMoonLongitude, 4) + groups0, 1e-9);
}

TEST(MoonELP, PlanetMeanLongitudes) {
    TMoonELP_Meeus moon;
    moon.SetCalcDate(36526.5);
    const double atJ2000[7] = {252.25090551666668, 181.97980084722224, 355.4332746277778,
                               34.35148392222222,  50.07747137222223,  314.0550051138889,
                               304.3486654861111};
    // Indices 0 to 6 give seven mean longitudes in degrees. At 36526.5 these equal the constant
    // terms listed above.
    for (std::int32_t i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(moon.PlanetMeanLongitude(i), atJ2000[i]);
    // Venus after one century: 181.9798... + 58517.8156... reduced.
    moon.SetCalcDate(36526.5 + 36525.0);
    // After one century the value is 181.9798... + 58517.8156... = 58699.7955..., and reducing it
    // by 163 whole turns leaves about 19.7955 degrees.
    EXPECT_NEAR(moon.PlanetMeanLongitude(1),
                std::fmod(181.97980084722224 + 58517.81567598611, 360.0), 1e-9);
    // Indices outside 0 to 6 return 0.
    EXPECT_EQ(moon.PlanetMeanLongitude(7), 0.0);
    EXPECT_EQ(moon.PlanetMeanLongitude(-1), 0.0);
}

}  // namespace
}  // namespace kelvaron
