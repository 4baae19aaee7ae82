// The icon: its size from the system, its mask, the monochrome recolouring,
// and that it leaves the picture alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "moon_test_support.h"

namespace kelvaron::test {
namespace {

// Collects the coordinates whose mask index is 1, the pixels the icon leaves transparent; the
// tests compare this set with the white surround of the black-and-white resource.
TPixelSet MaskedPixels(const TIcon& icon) {
    TPixelSet masked;
    for (int y = 0; y < icon.Mask().height(); ++y)
        for (int x = 0; x < icon.Mask().width(); ++x)
            if (icon.Mask().pixelIndex(x, y) == 1) masked.insert({x, y});
    return masked;
}

// One case gives the size the system reports and the square size the icon is expected to take from
// it.
struct TIconSizeCase {
    int SystemWidth;
    int SystemHeight;
    int IconSize;
};

std::ostream& operator<<(std::ostream& out, const TIconSizeCase& c) {
    return out << c.SystemWidth << "x" << c.SystemHeight << " -> " << c.IconSize;
}

class IconSizeTest : public ::testing::TestWithParam<TIconSizeCase> {};

TEST_P(IconSizeTest, FollowsTheSystemNotThePicture) {
    const TIconSizeCase& c = GetParam();
    TMoon moon;
    moon.setMoonSize(ms16);
    moon.SetIconSizeSource([&] { return TIconSize{c.SystemWidth, c.SystemHeight}; });
    const TIcon& icon = moon.CreateMoonIcon();
    EXPECT_EQ(icon.Width(), c.IconSize);
    EXPECT_EQ(icon.Height(), c.IconSize);
    EXPECT_EQ(icon.Mask().size(), QSize(c.IconSize, c.IconSize));
    EXPECT_EQ(icon.ToImage().size(), QSize(c.IconSize, c.IconSize));
}

// Only a square system size of 16, 32 or 64 is followed; anything else falls back to 32, so 48x48,
// 16x32 and 64x16 all give 32.
INSTANTIATE_TEST_SUITE_P(SystemSizes, IconSizeTest,
                         ::testing::Values(TIconSizeCase{16, 16, 16}, TIconSizeCase{32, 32, 32},
                                           TIconSizeCase{64, 64, 64}, TIconSizeCase{48, 48, 32},
                                           TIconSizeCase{16, 32, 32}, TIconSizeCase{64, 16, 32}));

class IconTest : public ::testing::Test {
protected:
    // Every fixture test builds a 32x32 icon for a date after the landing, so the small resources
    // line up pixel for pixel.
    void SetUp() override {
        moon_.SetIconSizeSource([] { return TIconSize{32, 32}; });
        moon_.setDate(AfterLanding());
    }
    TMoonProbe moon_;
};

TEST_F(IconTest, SurroundIsMaskedAndBlackDiscOpaque) {
    moon_.setMoonStyle(msColor);
    moon_.SetPhase(0.0);
    const TIcon& icon = moon_.CreateMoonIcon();
    const QImage bw = Resource("MOON_BW_SMALL");
    const QImage colour = Resource("MOON_COLOR_SMALL");
    EXPECT_EQ(MaskedPixels(icon), PixelsOf(bw, RgbWhite));
    const QImage argb = icon.ToImage();
    // Surround pixels must have alpha 0 in the ARGB image and be black in the colour image; disc
    // pixels are opaque and copy the colour resource.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool masked = RgbAt(bw, x, y) == RgbWhite;
            EXPECT_EQ(qAlpha(argb.pixel(x, y)), masked ? 0 : 255) << x << "," << y;
            // At phase 0 the colour image differs from the resource only at (21,14), the one pixel
            // expected red.
            const QRgb expected = masked ? RgbBlack : (x == 21 && y == 14) ? RgbRed : RgbAt(colour, x, y);
            EXPECT_EQ(RgbAt(icon.ColorImage(), x, y), expected) << x << "," << y;
        }
    }
    EXPECT_EQ(PixelsOf(icon.ColorImage(), RgbRed), (TPixelSet{{21, 14}}));
}

TEST_F(IconTest, WhiteMonochromeDiscOnTransparentSurroundWithBlackShadow) {
    moon_.setMoonStyle(msMonochrome);
    moon_.setMoonColor(clWhite);
    moon_.setShowApollo11(false);
    moon_.SetPhase(90.0);
    const TIcon& icon = moon_.CreateMoonIcon();
    const TPixelSet disc = PixelsOf(Resource("MOON_BW_SMALL"), RgbBlack);
    // The mask is the exact complement of the disc: 1024 minus the disc's black pixel count.
    EXPECT_EQ(MaskedPixels(icon).size(), 32u * 32u - disc.size());
    // A reference shadow is drawn onto an all-white image; each pixel it turns black must be black
    // on the icon's disc, and every other disc pixel keeps the white moon colour.
    QImage shadow(32, 32, QImage::Format_RGB32);
    shadow.fill(0xFFFFFFFFu);
    moon_.DrawShadow(shadow, ms32);
    const TPixelSet dark = PixelsOf(shadow, RgbBlack);
    for (const TPixel& p : disc) {
        EXPECT_EQ(RgbAt(icon.ColorImage(), p.first, p.second), dark.count(p) ? RgbBlack : RgbWhite)
            << p.first << "," << p.second;
    }
    for (const TPixel& p : MaskedPixels(icon)) EXPECT_EQ(RgbAt(icon.ColorImage(), p.first, p.second), RgbBlack);
}

TEST_F(IconTest, FuchsiaMonochromeDiscSurvivesTheKeyedFills) {
    moon_.setMoonStyle(msMonochrome);
    moon_.setMoonColor(clFuchsia);
    moon_.setShowApollo11(false);
    moon_.SetPhase(0.0);
    const TIcon& icon = moon_.CreateMoonIcon();
    const QImage bw = Resource("MOON_BW_SMALL");
    // At phase 0 no disc pixel is shadowed, so the fuchsia pixels must equal the whole disc and
    // the black pixels the whole surround.
    EXPECT_EQ(PixelsOf(icon.ColorImage(), RgbFuchsia), PixelsOf(bw, RgbBlack));
    EXPECT_EQ(PixelsOf(icon.ColorImage(), RgbBlack), PixelsOf(bw, RgbWhite));
}

TEST_F(IconTest, HalfTurnTurnsMaskAndImageAlike) {
    moon_.SetPhase(0.0);
    // Kept by value because CreateMoonIcon refills and returns the same object, so a reference
    // would later show the turned icon.
    const TIcon straight = moon_.CreateMoonIcon();
    moon_.setRotation(rot_180);
    moon_.SetPhase(0.0);
    const TIcon& turned = moon_.CreateMoonIcon();
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Pixel x is paired with 32 - x, with x = 0 clamped to 31, so the red pixel at (21,14)
            // must move to (32-21, 32-14) = (11,18).
            const int xs = std::min(32 - x, 31);
            const int ys = std::min(32 - y, 31);
            EXPECT_EQ(turned.Mask().pixelIndex(x, y), straight.Mask().pixelIndex(xs, ys)) << x << "," << y;
        }
    }
    EXPECT_EQ(PixelsOf(turned.ColorImage(), RgbRed), (TPixelSet{{11, 18}}));
}

TEST_F(IconTest, SameObjectRefilledAndPictureUntouched) {
    moon_.SetPhase(0.0);
    moon_.UpdatePicture();
    const QImage picture = moon_.PictureBitmap();
    const int rebuilds = moon_.RebuildCount();
    const int repaints = moon_.RepaintRequestCount();

    // The icon is taken after the picture is built so that any rebuild or repaint the icon caused
    // would show in the counters.
    const TIcon& first = moon_.CreateMoonIcon();
    const QImage firstImage = first.ColorImage();
    moon_.SetPhase(180.0);
    const TIcon& second = moon_.CreateMoonIcon();
    // Both calls return the same object, refilled with the new phase; at 180 degrees the red pixel
    // no longer appears.
    EXPECT_EQ(&first, &second);
    EXPECT_NE(second.ColorImage(), firstImage);
    EXPECT_TRUE(PixelsOf(second.ColorImage(), RgbRed).empty());

    EXPECT_EQ(moon_.PictureBitmap(), picture);
    EXPECT_EQ(moon_.RebuildCount(), rebuilds);
    EXPECT_EQ(moon_.RepaintRequestCount(), repaints);
}

// No size source is set, so the icon follows the real system size under the same rule as the cases
// above.
TEST(IconDefaultTest, UsesThePlatformIconSize) {
    TMoon moon;
    const TIconSize system = SystemIconSize();
    int expected = 32;
    if (system.Width == system.Height && (system.Width == 16 || system.Width == 64)) expected = system.Width;
    EXPECT_EQ(moon.CreateMoonIcon().Width(), expected);
}

}  // namespace
}  // namespace kelvaron::test
