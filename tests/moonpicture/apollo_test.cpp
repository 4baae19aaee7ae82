// The Apollo 11 landing-site marker: where it sits in each size and turn,
// and when it is drawn.
#include <gtest/gtest.h>

#include <iomanip>
#include <ostream>

#include "moon_test_support.h"

namespace kelvaron::test {
namespace {

// EXPECT_DOUBLE_EQ allows only a few ulps, so the constant must equal this day-plus-seconds sum
// almost exactly.
TEST(ApolloLandingTimeTest, IsTheTouchdownInstant) {
    // 1969-07-20 is day 25404 after 1899-12-30; 20:17:43 is 73063 s of the day.
    EXPECT_DOUBLE_EQ(ApolloLandingTime, 25404.0 + 73063.0 / 86400.0);
}

// A row of the marker table: picture size, quarter-turn rotation, and the one pixel that must be
// red.
struct TMarkerCase {
    TMoonSize Size;
    TRotate Rotation;
    int X;
    int Y;
};

// Lets gtest name a failing row by its fields instead of dumping its bytes.
std::ostream& operator<<(std::ostream& out, const TMarkerCase& c) {
    return out << "size " << c.Size << " rotation " << c.Rotation << " -> (" << c.X << ", " << c.Y << ")";
}

class MarkerPositionTest : public ::testing::TestWithParam<TMarkerCase> {};

// Comparing the whole set of red pixels, not just a count, catches a marker drawn in the wrong
// place or twice. The date is after the landing and phase 0 is used, because the marker is hidden
// otherwise (see the tests below).
TEST_P(MarkerPositionTest, OneRedPixelAtTheTabulatedPosition) {
    const TMarkerCase& c = GetParam();
    for (const TMoonStyle style : {msClassic, msColor}) {
        TMoonProbe moon;
        moon.setMoonStyle(style);
        moon.setMoonSize(c.Size);
        moon.setRotation(c.Rotation);
        moon.setDate(AfterLanding());
        moon.RebuildAtPhase(0.0);
        EXPECT_EQ(PixelsOf(moon.PictureBitmap(), RgbRed), (TPixelSet{{c.X, c.Y}})) << "style " << style;
    }
}

TEST_P(MarkerPositionTest, AFreeAngleOfTheSameDegreesPutsItInTheSamePlace) {
    const TMarkerCase& c = GetParam();
    TMoonProbe moon;
    moon.setMoonSize(c.Size);
    // The rotation's integer value times 90 is used as the angle. The angle is set before
    // switching to rot_angle.
    moon.setRotationAngle(90 * static_cast<int>(c.Rotation));
    moon.setRotation(rot_angle);
    moon.setDate(AfterLanding());
    moon.RebuildAtPhase(0.0);
    EXPECT_EQ(PixelsOf(moon.PictureBitmap(), RgbRed), (TPixelSet{{c.X, c.Y}}));
}

// With N = 64, 32 and 16 for ms64, ms32 and ms16, every quarter turn sends (x, y) to (N - y, x).
// For example, at 64: (42,28) → (36,42) → (22,36) → (28,22). The smaller sizes take half the
// coordinates, rounded down: 42,28 → 21,14 → 10,7.
INSTANTIATE_TEST_SUITE_P(
    PublishedTable, MarkerPositionTest,
    ::testing::Values(TMarkerCase{ms64, rot_none, 42, 28}, TMarkerCase{ms64, rot_90, 36, 42},
                      TMarkerCase{ms64, rot_180, 22, 36}, TMarkerCase{ms64, rot_270, 28, 22},
                      TMarkerCase{ms32, rot_none, 21, 14}, TMarkerCase{ms32, rot_90, 18, 21},
                      TMarkerCase{ms32, rot_180, 11, 18}, TMarkerCase{ms32, rot_270, 14, 11},
                      TMarkerCase{ms16, rot_none, 10, 7}, TMarkerCase{ms16, rot_90, 9, 10},
                      TMarkerCase{ms16, rot_180, 6, 9}, TMarkerCase{ms16, rot_270, 7, 6}));

struct TLitCase {
    double PhaseAngle;
    bool Shown;
};

std::ostream& operator<<(std::ostream& out, const TLitCase& c) {
    // Seventeen digits tell apart the threshold values that sit a hair from each edge.
    return out << "phase angle " << std::setprecision(17) << c.PhaseAngle << (c.Shown ? " shown" : " hidden");
}

class MarkerLightTest : public ::testing::TestWithParam<TLitCase> {};

TEST_P(MarkerLightTest, ShownOnlyWhileTheSiteIsLit) {
    TMoonProbe moon;
    moon.setDate(AfterLanding());
    moon.RebuildAtPhase(GetParam().PhaseAngle);
    EXPECT_EQ(PixelsOf(moon.PictureBitmap(), RgbRed).size(), GetParam().Shown ? 1u : 0u)
        << "phase angle " << GetParam().PhaseAngle;
}

// The marker is shown up to 113.41666666666667 and from 293.4166666666667 onward; the hidden span
// between them is exactly 180 degrees wide. The rows sit just inside and just outside each edge.
INSTANTIATE_TEST_SUITE_P(Thresholds, MarkerLightTest,
                         ::testing::Values(TLitCase{0.0, true}, TLitCase{90.0, true},
                                           TLitCase{113.41666666666667, true}, TLitCase{113.5, false},
                                           TLitCase{180.0, false}, TLitCase{293.4, false},
                                           TLitCase{293.4166666666667, true}, TLitCase{359.5, true}));

TEST(MarkerTest, NotAtOrBeforeTheLandingNorWhenSwitchedOff) {
    struct TCase {
        TDateTime Date;
        bool ShowApollo11;
        bool Shown;
    };
    // The marker is shown only strictly after ApolloLandingTime, where one second later already
    // counts, and only while ShowApollo11 is on.
    const TCase cases[] = {
        {ApolloLandingTime - 1.0, true, false},
        {ApolloLandingTime, true, false},
        {ApolloLandingTime + 1.0 / 86400.0, true, true},
        {AfterLanding(), false, false},
    };
    for (const TCase& c : cases) {
        TMoonProbe moon;
        moon.setShowApollo11(c.ShowApollo11);
        moon.setDate(c.Date);
        moon.RebuildAtPhase(0.0);
        EXPECT_EQ(PixelsOf(moon.PictureBitmap(), RgbRed).size(), c.Shown ? 1u : 0u)
            << "date " << c.Date << " ShowApollo11 " << c.ShowApollo11;
    }
}

// A new probe shows the marker at the same pixel as the ms64, rot_none row, so its default date,
// size and rotation give that placement.
TEST(MarkerTest, ShownByDefaultForTodaysDate) {
    TMoonProbe moon;
    EXPECT_TRUE(moon.ShowApollo11());
    moon.RebuildAtPhase(0.0);
    EXPECT_EQ(PixelsOf(moon.PictureBitmap(), RgbRed), (TPixelSet{{42, 28}}));
}

}  // namespace
}  // namespace kelvaron::test
