// The generic calculator: call order, correction, reduction of the longitude,
// and the release of the theory object when a step fails.
#include "theories/moon_aux.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "theories/moon_elp.h"
#include "theories/vsop.h"

namespace kelvaron {
namespace {

enum class TStep { None, SetCalcDate, Radius, Longitude, Latitude, Correct };

// A theory that records its calls, can fail at one step, and counts its
// destructions. Its values are chosen so that each step's effect is visible.
struct TProbe {
    static inline int destroyed = 0;
    static inline TStep failAt = TStep::None;
    static inline std::string calls;
    static inline double longitude = 0.0;
    static inline TVector3 correctedTo{};
    static inline bool correct = false;

    static void Reset() {
        destroyed = 0;
        failAt = TStep::None;
        calls.clear();
        longitude = 0.0;
        correct = false;
    }
};

class TProbeTheory : public TCoordinateCalc {
public:
    ~TProbeTheory() override { ++TProbe::destroyed; }

    void SetCalcDate(TDateTime date) override {
        Step(TStep::SetCalcDate, "D");
        TCoordinateCalc::SetCalcDate(date);
    }
    double CalcRadius() override {
        Step(TStep::Radius, "R");
        return CalcDate * 2.0;
    }
    double CalcLongitude() override {
        Step(TStep::Longitude, "L");
        return TProbe::longitude;
    }
    double CalcLatitude() override {
        Step(TStep::Latitude, "B");
        return -100.0;  // left as it is: only the longitude is reduced
    }
    void CorrectCoordinates(TVector3& v) override {
        Step(TStep::Correct, "C");
        if (TProbe::correct) v = TProbe::correctedTo;
    }

private:
    static void Step(TStep step, const char* name) {
        TProbe::calls += name;
        if (TProbe::failAt == step) throw std::runtime_error(std::string("failed at ") + name);
    }
};

class CalcCoordinatesTest : public ::testing::Test {
protected:
    void SetUp() override { TProbe::Reset(); }
    void TearDown() override { TProbe::Reset(); }
};

TEST_F(CalcCoordinatesTest, CallsInOrderAndReducesOnlyTheLongitude) {
    TProbe::longitude = 725.0;
    const TVector3 v = CalcCoordinates(&CreateCoordinateCalc<TProbeTheory>, 10.0);
    EXPECT_EQ(TProbe::calls, "DRLBC");
    EXPECT_EQ(TProbe::destroyed, 1);
    EXPECT_EQ(v.x, 5.0);
    EXPECT_EQ(v.y, -100.0);
    EXPECT_EQ(v.z, 20.0);
}

TEST_F(CalcCoordinatesTest, ReductionFollowsTheCorrection) {
    TProbe::correct = true;
    TProbe::correctedTo = TVector3{-30.0, 400.0, -1.0};
    const TVector3 v = CalcCoordinates(&CreateCoordinateCalc<TProbeTheory>, 0.0);
    EXPECT_EQ(v.x, 330.0);
    EXPECT_EQ(v.y, 400.0);
    EXPECT_EQ(v.z, -1.0);
}

TEST_F(CalcCoordinatesTest, LongitudeJustBelowZeroStaysBelow360) {
    // Normalize360 turns -1e-14 into 360.0; the calculator promises [0, 360).
    TProbe::longitude = -1e-14;
    const TVector3 v = CalcCoordinates(&CreateCoordinateCalc<TProbeTheory>, 0.0);
    EXPECT_GE(v.x, 0.0);
    EXPECT_LT(v.x, 360.0);
}

TEST_F(CalcCoordinatesTest, TheoryIsDestroyedWhenAStepThrows) {
    const TStep steps[] = {TStep::SetCalcDate, TStep::Radius, TStep::Longitude,
                           TStep::Latitude, TStep::Correct};
    for (TStep step : steps) {
        TProbe::Reset();
        TProbe::failAt = step;
        EXPECT_THROW(CalcCoordinates(&CreateCoordinateCalc<TProbeTheory>, 1.0),
                     std::runtime_error);
        EXPECT_EQ(TProbe::destroyed, 1) << "step " << static_cast<int>(step);
    }
}

TEST(CoordinateCalc, DistanceUnits) {
    EXPECT_EQ(TProbeTheory().DistanceUnitsPerAU(), 1.0);
    EXPECT_EQ(TMoonELP_Meeus().DistanceUnitsPerAU(), 149597869.0);
    EXPECT_EQ(TVSOPEarth().DistanceUnitsPerAU(), 1.0);
}

TEST(CoordinateCalc, SetCalcDateStoresTheDate) {
    TVSOPEarth earth;
    earth.SetCalcDate(-12.25);
    EXPECT_EQ(earth.GetCalcDate(), -12.25);
    TVector3 v{1.0, 2.0, 3.0};
    TProbeTheory probe;
    probe.TCoordinateCalc::CorrectCoordinates(v);  // the base does nothing
    EXPECT_EQ(v.x, 1.0);
    EXPECT_EQ(v.y, 2.0);
    EXPECT_EQ(v.z, 3.0);
}

// Both entry points keep their longitudes in [0, 360) over the whole range
// of encodable dates (years 1 to 9999) and a little beyond.
TEST(CoordinateCalc, LongitudesAlwaysWithinOneTurn) {
    for (TDateTime t = -700000.0; t < 3000000.0; t += 97.31) {
        const TVector3 moon = MoonCoordinates(t);
        ASSERT_GE(moon.x, 0.0) << t;
        ASSERT_LT(moon.x, 360.0) << t;
        const TVector3 sun = SunCoordinates(t);
        ASSERT_GE(sun.x, 0.0) << t;
        ASSERT_LT(sun.x, 360.0) << t;
    }
}

}  // namespace
}  // namespace kelvaron
