// VSOP87D Earth and the FK5 correction. 1992-10-13 0h is Meeus's example
// 25.b / 32.a: L = 19.907372, B = -0.000179, R = 0.99760775 before the FK5
// correction, 19.907347 and -0.000172 after it.
#include "theories/vsop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace kelvaron {
namespace {

::testing::AssertionResult ToDigits(double actual, double expected, int decimals) {
    // The tolerance is half a unit in the last decimal kept, so `decimals` 5 accepts a difference
    // of up to 0.000005, and 0.983334 passes against 0.98333.
    const double tolerance = 0.5 * std::pow(10.0, -decimals);
    if (std::fabs(actual - expected) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actual << " differs from " << expected << " by more than " << tolerance;
}

// At 36526.5, where the millennia since J2000 are zero (see the radius test below), x, y and z
// hold longitude, latitude and radius.
TEST(SunCoordinates, J2000) {
    const TVector3 v = SunCoordinates(36526.5);
    EXPECT_TRUE(ToDigits(v.x, 100.3778, 4));
    EXPECT_TRUE(ToDigits(v.y, -0.0002, 4));
    EXPECT_TRUE(ToDigits(v.z, 0.98333, 5));
}

// 33890.0 is 1992-10-13 0h, so x and y must match the after-FK5 longitude and latitude of the
// header to 5 decimals, while z matches the uncorrected R.
TEST(SunCoordinates, MeeusExample25b) {
    const TVector3 v = SunCoordinates(33890.0);
    EXPECT_TRUE(ToDigits(v.x, 19.90735, 5));
    EXPECT_TRUE(ToDigits(v.y, -0.00017, 5));
    EXPECT_TRUE(ToDigits(v.z, 0.9976077, 7));
}

TEST(VSOPEarth, BeforeAndAfterTheFK5Correction) {
    TVSOPEarth earth;
    earth.SetCalcDate(33890.0);
    // Only the longitude goes through Normalize360 before it is compared; latitude and radius are
    // taken as returned.
    const TVector3 raw{Normalize360(earth.CalcLongitude()), earth.CalcLatitude(),
                       earth.CalcRadius()};
    EXPECT_TRUE(ToDigits(raw.x, 19.907372, 6));
    EXPECT_TRUE(ToDigits(raw.y, -0.000179, 6));
    EXPECT_TRUE(ToDigits(raw.z, 0.99760775, 8));

    // FK5Correction takes the date separately, so the result depends on the date passed here, not
    // on the one set in `earth`.
    const TVector3 fk5 = FK5Correction(33890.0, raw);
    EXPECT_TRUE(ToDigits(fk5.x, 19.907347, 6));
    EXPECT_TRUE(ToDigits(fk5.y, -0.000172, 6));
    // The radius is expected to pass through the correction bit for bit.
    EXPECT_EQ(fk5.z, raw.z);

    // CorrectCoordinates works in place and must give exactly what FK5Correction gives for the
    // date last set by SetCalcDate.
    TVector3 corrected = raw;
    earth.CorrectCoordinates(corrected);
    EXPECT_EQ(corrected.x, fk5.x);
    EXPECT_EQ(corrected.y, fk5.y);
    EXPECT_EQ(corrected.z, fk5.z);
}

TEST(VSOPEarth, J2000RadiusWithoutCorrection) {
    TVSOPEarth earth;
    earth.SetCalcDate(36526.5);
    // The millennia since J2000 must be exactly zero here, not merely near it.
    EXPECT_EQ(earth.MillenniaSinceJ2000(), 0.0);
    EXPECT_TRUE(ToDigits(earth.CalcRadius(), 0.98333, 5));
}

// With latitude 0 the longitude drops by 0.09033 arcseconds, 0.0000250917 degrees. 725 comes out
// as about 724.9999749, so the result is not reduced into 0 to 360.
TEST(FK5Correction, OnTheEclipticOnlyTheLongitudeShift) {
    for (double L : {0.0, 45.0, 200.0, 725.0}) {
        const TVector3 v = FK5Correction(40000.0, TVector3{L, 0.0, 1.5});
        EXPECT_NEAR(v.x, L - 0.09033 / 3600.0, 1e-12) << L;
        EXPECT_EQ(v.z, 1.5);
    }
}

// ---------------------------------------------------------------------------
// Tables

struct TSeriesCase {
    char coordinate;  // L, B or R
    // The power of tau whose series this row describes, 0 to 5.
    std::int32_t alpha;
    // The rows read before the first zero amplitude.
    int terms;
    TVSOPTerm first, last;
};

// Any coordinate other than 'L' or 'B' reads the R series.
void ReadTerm(const TVSOPEarth& earth, char coordinate, TVSOPTerm& row, std::int32_t k,
              std::int32_t alpha) {
    switch (coordinate) {
        case 'L': earth.LTerm(row, k, alpha); break;
        case 'B': earth.BTerm(row, k, alpha); break;
        default: earth.RTerm(row, k, alpha); break;
    }
}

TEST(VSOPEarth, SeriesHoldMeeussTermsAtFullPrecision) {
    const TSeriesCase cases[] = {
        {'L', 0, 64, {175347045.673, 0, 0}, {25.352, 3.16470953405, 4690.4798363586}},
        {'L', 1, 34, {628331966747.491, 0, 0}, {6.101, 4.66632584188, 4690.4798363586}},
        {'L', 2, 20, {52918.87, 0, 0}, {2.079, 3.75435330484, 0.9803210682}},
        {'L', 3, 7, {289.226, 5.84384198723, 6283.0758499914},
         {0.714, 5.30045809128, 18849.2275499742}},
        {'L', 4, 3, {114.084, 3.14159265359, 0}, {0.765, 3.83803776214, 12566.1516999828}},
        {'L', 5, 1, {0.878, 3.14159265359, 0}, {0.878, 3.14159265359, 0}},
        {'B', 0, 5, {279.62, 3.19870156017, 84334.66158130829},
         {31.933, 4.00026369781, 1577.3435424478}},
        {'B', 1, 2, {9.03, 3.8972906189, 5507.5532386674},
         {6.177, 1.73038850355, 5223.6939198022}},
        {'B', 2, 0, {}, {}},
        {'B', 3, 0, {}, {}},
        {'B', 4, 0, {}, {}},
        {'B', 5, 0, {}, {}},
        {'R', 0, 40, {100013988.799, 0, 0}, {27.793, 1.89934330904, 6279.5527316424}},
        {'R', 1, 10, {103018.608, 1.10748969588, 6283.0758499914},
         {8.654, 1.42046854427, 6275.9623029906}},
        {'R', 2, 6, {4359.385, 5.78455133738, 6283.0758499914},
         {3.301, 5.47027913302, 18849.2275499742}},
        {'R', 3, 2, {144.595, 4.27319435148, 6283.0758499914},
         {6.729, 3.91697608662, 12566.1516999828}},
        {'R', 4, 1, {3.858, 2.56384387339, 6283.0758499914},
         {3.858, 2.56384387339, 6283.0758499914}},
        {'R', 5, 0, {}, {}},
    };
    const TVSOPEarth earth;
    int totals[3] = {};
    for (const TSeriesCase& c : cases) {
        int terms = 0;
        TVSOPTerm row{};
        TVSOPTerm last{};
        // The bound of 1000 ends the walk even if a series never returns its end mark.
        for (std::int32_t k = 0; k < 1000; ++k) {
            ReadTerm(earth, c.coordinate, row, k, c.alpha);
            // A zero amplitude is the end mark, so a term with amplitude 0 would also end the
            // count.
            if (row.amplitude == 0.0) break;
            last = row;
            ++terms;
        }
        EXPECT_EQ(terms, c.terms) << c.coordinate << c.alpha;
        // Totals are indexed L as 0, B as 1 and R as 2. L gives 64+34+20+7+3+1 = 129, B gives 5+2
        // = 7, and R gives 40+10+6+2+1 = 59.
        totals[c.coordinate == 'L' ? 0 : c.coordinate == 'B' ? 1 : 2] += terms;
        // Empty series have all-zero first and last rows, so their checks are skipped.
        if (c.terms == 0) continue;
        // Row 0 is read again because `row` now holds the end mark.
        ReadTerm(earth, c.coordinate, row, 0, c.alpha);
        EXPECT_EQ(row.amplitude, c.first.amplitude) << c.coordinate << c.alpha;
        EXPECT_EQ(row.phase, c.first.phase) << c.coordinate << c.alpha;
        EXPECT_EQ(row.frequency, c.first.frequency) << c.coordinate << c.alpha;
        EXPECT_EQ(last.amplitude, c.last.amplitude) << c.coordinate << c.alpha;
        EXPECT_EQ(last.phase, c.last.phase) << c.coordinate << c.alpha;
        EXPECT_EQ(last.frequency, c.last.frequency) << c.coordinate << c.alpha;
    }
    EXPECT_EQ(totals[0], 129);
    EXPECT_EQ(totals[1], 7);
    EXPECT_EQ(totals[2], 59);
}

// Row 3's amplitude, 3417.571, is smaller than row 4's, 3497.056, which shows that the order is
// not by amplitude.
TEST(VSOPEarth, L0KeepsTheDataFileOrder) {
    // Rows 1 to 4 of L0 as the data file orders them, not sorted by
    // amplitude; the phase is given only where it is checked.
    const struct {
        std::int32_t k;
        double amplitude, frequency;
        bool checkPhase;
        double phase;
    } cases[] = {
        {1, 3341656.456, 6283.0758499914, true, 4.66925680417},
        {2, 34894.275, 12566.1516999828, true, 4.62610241759},
        {3, 3417.571, 3.523118349, false, 0.0},
        {4, 3497.056, 5753.3848848968, false, 0.0},
    };
    const TVSOPEarth earth;
    for (const auto& c : cases) {
        TVSOPTerm row{};
        earth.LTerm(row, c.k, 0);
        EXPECT_EQ(row.amplitude, c.amplitude) << "row " << c.k;
        EXPECT_EQ(row.frequency, c.frequency) << "row " << c.k;
        if (c.checkPhase) {
            EXPECT_EQ(row.phase, c.phase) << "row " << c.k;
        }
    }
}

TEST(VSOPEarth, EndMarkOutsideTheTables) {
    struct Case {
        char coordinate;
        std::int32_t k, alpha;
    };
    // Each case lies just outside a table or at an extreme index. {'L', 64, 0} is one past L0's 64
    // rows, {'L', 1, 5} is past L5's single row, and INT32_MIN and INT32_MAX test the index
    // bounds.
    const Case cases[] = {
        {'L', 64, 0}, {'L', 0, 6},  {'B', 0, 2},  {'L', -1, 0},      {'L', 0, -1},
        {'B', 5, 0},  {'R', 40, 0}, {'R', 0, 5},  {'R', INT32_MIN, 0}, {'B', 0, INT32_MAX},
        {'L', 1, 5},  {'R', 1, 4},  {'L', INT32_MAX, 1},
    };
    const TVSOPEarth earth;
    for (const Case& c : cases) {
        // Every field starts at 1, so any field the reader leaves untouched fails the check.
        TVSOPTerm row{1.0, 1.0, 1.0};
        ReadTerm(earth, c.coordinate, row, c.k, c.alpha);
        EXPECT_TRUE(row.amplitude == 0.0 && row.phase == 0.0 && row.frequency == 0.0)
            << c.coordinate << " k " << c.k << " alpha " << c.alpha;
    }
}

// ---------------------------------------------------------------------------
// The frame with synthetic bodies

class TEmptyBody : public TVSOP {
public:
    // Every row is the end mark, so each series is empty.
    void LTerm(TVSOPTerm& row, std::int32_t, std::int32_t) const override { row = TVSOPTerm{}; }
    void BTerm(TVSOPTerm& row, std::int32_t, std::int32_t) const override { row = TVSOPTerm{}; }
    void RTerm(TVSOPTerm& row, std::int32_t, std::int32_t) const override { row = TVSOPTerm{}; }
};

// With no terms, each coordinate's sum is 0 whatever the date.
TEST(VSOP, EmptyTablesGiveZero) {
    TEmptyBody body;
    body.SetCalcDate(45000.0);
    EXPECT_EQ(body.CalcLongitude(), 0.0);
    EXPECT_EQ(body.CalcLatitude(), 0.0);
    EXPECT_EQ(body.CalcRadius(), 0.0);
}

// Each power alpha holds one constant term (phase 0, frequency 0) of
// amplitude (alpha + 1) * 1e8, so a coordinate is sum (alpha + 1) tau^alpha.
class TPowerBody : public TEmptyBody {
public:
    // Only k 0 of alpha 0 to 5 has a term, and its amplitude (alpha + 1) * 1e8 gives a coordinate
    // of alpha + 1.
    void RTerm(TVSOPTerm& row, std::int32_t k, std::int32_t alpha) const override {
        row = TVSOPTerm{};
        if (k == 0 && alpha >= 0 && alpha <= 5) row.amplitude = (alpha + 1) * 1e8;
    }
};

TEST(VSOP, PowersOfTauCombine) {
    TPowerBody body;
    // 5 * 36525 days after J2000 is 500 Julian years, so tau = 0.5 exactly.
    body.SetCalcDate(36526.5 + 5.0 * 36525.0);  // tau = 0.5
    EXPECT_EQ(body.MillenniaSinceJ2000(), 0.5);
    // With tau = 0.5 the sum is 1 + 1 + 0.75 + 0.5 + 0.3125 + 0.1875 = 3.75.
    EXPECT_DOUBLE_EQ(body.CalcRadius(), 1 + 2 * 0.5 + 3 * 0.25 + 4 * 0.125 + 5 * 0.0625 +
                                            6 * 0.03125);
    // Only RTerm has terms, so the longitude stays 0.
    EXPECT_EQ(body.CalcLongitude(), 0.0);
}

}  // namespace
}  // namespace kelvaron
