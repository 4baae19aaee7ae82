// The dark part of the disc: runs of DrawShadow on a blank canvas and on the
// real pictures.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "moon_test_support.h"

namespace kelvaron::test {
namespace {

struct TRun {
    int Row;
    int From;
    int To;  // inclusive
};

// Rows and inclusive column ranges for ms16 (centre 7, 7, radius 7): the row
// offsets 0 to 6 mirrored about row 7; offset 7 has no run.
std::vector<TRun> Mirrored(const std::vector<std::pair<int, int>>& byOffset) {
    std::vector<TRun> runs;
    for (int i = 0; i < static_cast<int>(byOffset.size()); ++i) {
        runs.push_back({7 + i, byOffset[i].first, byOffset[i].second});
        runs.push_back({7 - i, byOffset[i].first, byOffset[i].second});
    }
    return runs;
}

TPixelSet PixelsOfRuns(const std::vector<TRun>& runs) {
    TPixelSet pixels;
    for (const TRun& run : runs)
        for (int x = run.From; x <= run.To; ++x) pixels.insert({x, run.Row});
    return pixels;
}

struct TShadowCase {
    double PhaseAngle;
    std::vector<std::pair<int, int>> ColumnsByOffset;
};

std::ostream& operator<<(std::ostream& out, const TShadowCase& c) {
    return out << "phase angle " << c.PhaseAngle;
}

class ShadowRunsTest : public ::testing::TestWithParam<TShadowCase> {};

TEST_P(ShadowRunsTest, Ms16RunsOnBlankCanvas) {
    TMoonProbe moon;
    moon.SetPhase(GetParam().PhaseAngle);
    QImage canvas(16, 16, QImage::Format_RGB32);
    canvas.fill(0xFFFFFFFFu);
    moon.DrawShadow(canvas, ms16);
    EXPECT_EQ(PixelsOf(canvas, RgbBlack), PixelsOfRuns(Mirrored(GetParam().ColumnsByOffset)));
    EXPECT_EQ(PixelsNotOf(canvas, RgbWhite), PixelsOf(canvas, RgbBlack));
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ShadowRunsTest,
    ::testing::Values(
        // First quarter: dark from the left limb to the centre column.
        TShadowCase{90.0, {{0, 7}, {0, 7}, {0, 7}, {1, 7}, {1, 7}, {2, 7}, {3, 7}}},
        // Waning gibbous: a thin dark crescent on the right.
        TShadowCase{315.0, {{12, 14}, {12, 14}, {12, 14}, {11, 13}, {11, 13}, {10, 12}, {10, 11}}},
        // Last quarter mirrors the first about the centre column.
        TShadowCase{270.0, {{7, 14}, {7, 14}, {7, 14}, {7, 13}, {7, 13}, {7, 12}, {7, 11}}}));

TEST(ShadowTest, CanvasOfAnotherPixelLayoutIsConvertedNotOverrun) {
    TMoonProbe moon;
    moon.SetPhase(90.0);
    QImage reference(16, 16, QImage::Format_RGB32);
    reference.fill(0xFFFFFFFFu);
    moon.DrawShadow(reference, ms16);
    for (const QImage::Format format : {QImage::Format_Indexed8, QImage::Format_Mono, QImage::Format_RGB888}) {
        QImage canvas = reference.copy();
        canvas.fill(0xFFFFFFFFu);
        canvas = canvas.convertToFormat(format);
        moon.DrawShadow(canvas, ms16);
        EXPECT_EQ(PixelsOf(canvas, RgbBlack), PixelsOf(reference, RgbBlack)) << "format " << format;
    }
}

TEST(ShadowTest, FullMoonDrawsNothingInAnySize) {
    TMoonProbe moon;
    moon.SetPhase(0.0);
    for (const TMoonSize size : {ms64, ms32, ms16}) {
        QImage canvas(MoonGeometry[size].Width, MoonGeometry[size].Height, QImage::Format_RGB32);
        canvas.fill(0xFFFFFFFFu);
        moon.DrawShadow(canvas, size);
        EXPECT_TRUE(PixelsOf(canvas, RgbBlack).empty()) << "size " << size;
    }
}

// The disc pixels of a built-in picture: the black pixels of its monochrome form.
TPixelSet DiscOf(TMoonSize size) { return PixelsOf(Resource(MoonBitmapNames[msMonochrome][size]), RgbBlack); }

TEST(ShadowTest, NewMoonDarkensTheWholeDiscOfTheLargerPictures) {
    for (const TMoonSize size : {ms64, ms32}) {
        TMoonProbe moon;
        moon.setShowApollo11(false);
        moon.setMoonSize(size);
        moon.RebuildAtPhase(180.0);
        const TPixelSet black = PixelsOf(moon.PictureBitmap(), RgbBlack);
        for (const TPixel& p : DiscOf(size))
            EXPECT_EQ(black.count(p), 1u) << "size " << size << " pixel " << p.first << "," << p.second;
    }
}

TEST(ShadowTest, NewMoonLeavesTheTinyDiscsBottomRowLit) {
    // The tiny disc covers rows and columns 1 to 14, the circle it is darkened
    // with is centred on (7, 7): its bottom row is never reached, and of the
    // right-hand column only the rows the circle's half-chords reach.
    TMoonProbe moon;
    moon.setShowApollo11(false);
    moon.setMoonSize(ms16);
    moon.RebuildAtPhase(180.0);
    const TPixelSet black = PixelsOf(moon.PictureBitmap(), RgbBlack);
    int litOnBottomRow = 0;
    for (const TPixel& p : DiscOf(ms16)) {
        const bool lit = black.count(p) == 0;
        if (p.second == 14) {
            EXPECT_TRUE(lit) << p.first;
            ++litOnBottomRow;
        } else if (lit) {
            EXPECT_EQ(p.first, 14) << "pixel " << p.first << "," << p.second;
        }
    }
    EXPECT_GT(litOnBottomRow, 0);
}

TEST(ShadowTest, LargeCircleRunsSpillAboveAndBelowTheDrawnDisc) {
    TMoonProbe moon;
    moon.setShowApollo11(false);
    moon.RebuildAtPhase(180.0);
    const TPixelSet disc = DiscOf(ms64);
    for (const int row : {1, 55}) {
        int dark = 0;
        for (int x = 0; x < 64; ++x) {
            EXPECT_EQ(disc.count({x, row}), 0u);
            if (RgbAt(moon.PictureBitmap(), x, row) == RgbBlack) ++dark;
        }
        // Offset 27 from centre row 28: half-chord round(sqrt(28^2 - 27^2)) = 7.
        EXPECT_EQ(dark, 15) << "row " << row;
    }
}

TEST(ShadowTest, WaxingMoonIsDarkOnTheLeftWaningOnTheRight) {
    const TMoonGeometry& g = MoonGeometry[ms64];
    for (const double phase : {45.0, 135.0, 225.0, 315.0}) {
        TMoonProbe moon;
        moon.setShowApollo11(false);
        moon.RebuildAtPhase(phase);
        const bool waxing = phase < 180.0;
        const QImage& picture = moon.PictureBitmap();
        EXPECT_EQ(RgbAt(picture, g.CenterX - g.Radius + 1, g.CenterY) == RgbBlack, waxing) << phase;
        EXPECT_EQ(RgbAt(picture, g.CenterX + g.Radius - 1, g.CenterY) == RgbBlack, !waxing) << phase;
    }
}

}  // namespace
}  // namespace kelvaron::test
